#include "sign_in.h"

#include <arpa/inet.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "limits.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct failures {
    int count = 0;
    clock_type::time_point until{};   // no try before this
};

std::mutex lock;   // over what follows
// By the account's name; "" for all the names of no account, so that there are never more
// than the accounts and one.
std::map<std::string, failures> accounts;
std::map<std::string, failures> addresses;
std::map<std::string, failures> guessing;   // class codes, by address
std::condition_variable turn_free;
int hashing = 0;

// After free_failures, one second, doubled at every failure, up to max_delay_seconds.
void failed(failures &f, clock_type::time_point now)
{
    f.count++;
    int over = f.count - free_failures;
    if (over <= 0)
        return;
    long delay =
        over > 20 ? max_delay_seconds : std::min(long(max_delay_seconds), 1L << (over - 1));
    f.until = now + std::chrono::seconds(delay);
}

int left(const failures &f, clock_type::time_point now)
{
    if (f.until <= now)
        return 0;
    return int(std::chrono::ceil<std::chrono::seconds>(f.until - now).count());
}

// Keeps a map of addresses within max_failing_addresses: those whose wait is over and who
// have not failed for max_delay_seconds go first, then the one that may try soonest.
void make_room(std::map<std::string, failures> &kept, clock_type::time_point now)
{
    if (kept.size() < max_failing_addresses)
        return;
    auto forget = now - std::chrono::seconds(max_delay_seconds);
    for (auto i = kept.begin(); i != kept.end();)
        i = i->second.until < forget ? kept.erase(i) : std::next(i);
    if (kept.size() < max_failing_addresses)
        return;
    auto soonest = kept.begin();
    for (auto i = kept.begin(); i != kept.end(); ++i)
        if (i->second.until < soonest->second.until)
            soonest = i;
    kept.erase(soonest);
}

}

int sign_in_wait(const std::string &address, const std::string &account)
{
    auto now = clock_type::now();
    std::lock_guard<std::mutex> hold(lock);
    auto a = addresses.find(address);
    auto n = accounts.find(account);
    return std::max(n == accounts.end() ? 0 : left(n->second, now),
                    a == addresses.end() ? 0 : left(a->second, now));
}

void sign_in_failed(const std::string &address, const std::string &account)
{
    auto now = clock_type::now();
    std::lock_guard<std::mutex> hold(lock);
    failed(accounts[account], now);
    if (addresses.find(address) == addresses.end())
        make_room(addresses, now);
    failed(addresses[address], now);
}

namespace {

// Who guesses codes from an address: the address itself, or for IPv6 its network of 64
// bits, which one subscriber holds whole and may take a new address of at every request.
std::string guesser(const std::string &address)
{
    unsigned char a[16];
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, address.c_str(), a) != 1)
        return address;
    memset(a + 8, 0, 8);
    return inet_ntop(AF_INET6, a, text, sizeof text) ? std::string(text) + "/64" : address;
}

}

int code_wait(const std::string &address)
{
    auto now = clock_type::now();
    std::lock_guard<std::mutex> hold(lock);
    auto a = guessing.find(guesser(address));
    return a == guessing.end() ? 0 : left(a->second, now);
}

void code_failed(const std::string &address)
{
    auto now = clock_type::now();
    const std::string who = guesser(address);
    std::lock_guard<std::mutex> hold(lock);
    if (guessing.find(who) == guessing.end())
        make_room(guessing, now);
    failed(guessing[who], now);
}

void sign_in_passed(const std::string &address, const std::string &account)
{
    std::lock_guard<std::mutex> hold(lock);
    accounts.erase(account);
    addresses.erase(address);
}

hashing_turn::hashing_turn()
{
    std::unique_lock<std::mutex> hold(lock);
    got = turn_free.wait_for(hold, std::chrono::milliseconds(hash_wait_ms),
                             [] { return hashing < max_hashing; });
    if (got)
        hashing++;
}

hashing_turn::~hashing_turn()
{
    if (!got)
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        hashing--;
    }
    turn_free.notify_one();
}
