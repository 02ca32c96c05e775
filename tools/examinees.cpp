// qz_examinees: a class of simulated examinees for qz-server's tests and benchmarks. Each
// examinee is what the class page is to the server: it begins a sitting, gives sixty answers
// and ends it, each as a part of the sitting's record (from the answer it adds) that it sends
// until the server acknowledges it, over an HTTP/1.1 connection of its own that it keeps
// open. It never waits on the network to go on answering: a part not yet acknowledged waits
// its turn in the examinee's queue.
//
//   qz_examinees [--server HOST:PORT]... --examinees N [--pace MS] [--resend MS]
//                [--limit SECONDS] [--seed N] [--mix 1] [--record FILE] [--acked FILE]
//                [--code CODE]
//
// --pace is the time between two answers (0, the default: all at once, a burst); --seed makes
// the same sittings again (by default they are new at every run); --code is the class
// session the sittings open in, as the class page's link gives it; examinee i uses the i-th
// server given, round the list, or with --mix 1 sends each part to the next. The sittings
// the examinees give are written to --record as JSON lines (id, name, group, options, ms,
// outcome); each part acknowledged to --acked as a line "ID open", "ID answer ITEM" or
// "ID close". The figures of the run go to the standard output as one JSON object. Exit
// status 0 when every part was acknowledged, 1 when the time limit came first, 2 when the
// server refused one (4xx), 3 on bad usage.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/driver.h"
#include "qz.h"
#include "server/page_items.h"
#include "server/server.h"
#include "sitting/sitting.h"

namespace {

int64_t now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

enum class phase { idle, connecting, writing, reading };

struct examinee {
    size_t server;                       // the server of its open connection
    std::string id, name, group;
    int options[item_count];
    int64_t ms[item_count];
    std::vector<std::string> parts;      // open, sixty answers, close: the parts' bodies
    std::string secret;                  // what the server's reply to the opening gave
    size_t acked = 0;                    // parts acknowledged (they go in order)
    int64_t start_us = 0;                // when the sitting begins
    int fd = -1;
    phase at = phase::idle;
    bool fresh = false;                  // the connection is new: a failure is the server's
    std::string out, in;
    size_t out_done = 0;
    int64_t sent_us = 0;
    bool waiting = false;                // a timer is set for it
};

struct options {
    std::vector<std::string> servers;
    int examinees = 0;
    int64_t pace_ms = 0, resend_ms = 200, limit_s = 300;
    unsigned seed = std::random_device()();
    bool mix = false;
    std::string record, acked;
    std::string code;   // the class session's
};

struct figures {
    int64_t acked = 0, answers = 0, refused = 0, unavailable = 0, broken = 0, resent = 0;
    std::vector<int64_t> latency_us;
    int64_t first_us = 0, last_us = 0;
};

const char hex_digits[] = "0123456789abcdef";

std::string uuid(std::mt19937_64 &random)
{
    std::string s;
    for (int i = 0; i < 32; i++) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            s += '-';
        int d = int(random() & 15);
        if (i == 12)
            d = 4;
        if (i == 16)
            d = 8 | (d & 3);
        s += hex_digits[d];
    }
    return s;
}

// A part as the page posts it, in its class session, with the secret its opening was given
// once it has one.
std::string request(const std::string &body, const std::string &code,
                    const std::string &secret)
{
    return "POST /api/message HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" +
           (class_code_header + (": " + code) + "\r\n") +
           (secret.empty() ? "" : sitting_secret_header + (": " + secret) + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The examinee's sitting as the page sends it: its beginning, then each answer, then its end,
// each a part of its record. It began as long before `now_ms` as its answers take, so that
// the server finds its times those of a person.
void make_sitting(examinee &e, int n, std::mt19937_64 &random, int64_t now_ms,
                  const std::string &items)
{
    int64_t total = 0;
    for (int i = 0; i < item_count; i++) {
        e.options[i] = int(random() % uint64_t(option_count(int16_t(i)))) + 1;
        e.ms[i] = 500 + int64_t(random() % 60000);
        total += e.ms[i];
    }
    const int64_t start_ms = now_ms - total;
    sitting s;
    s.id = e.id = uuid(random);
    s.name = e.name = "Испытуемый " + std::to_string(n + 1);
    s.group = e.group = "группа " + std::to_string(n / 30 + 1);
    s.start = start_ms;
    s.items = items;
    s.key.assign(answer_key, item_count);
    s.program = "qz_examinees";
    s.version = "1";
    e.parts.push_back(sitting_part_json(s, 0));
    for (int i = 0; i < item_count; i++) {
        record_answer(s, int16_t(i), int16_t(e.options[i]), e.ms[i]);
        e.parts.push_back(sitting_part_json(s, int16_t(i)));
    }
    end_sitting(s, sitting_outcome::done, now_ms);
    e.parts.push_back(sitting_part_json(s, item_count));
}

bool read_options(int argc, char **argv, options &o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--server")
            o.servers.push_back(v);
        else if (a == "--examinees")
            o.examinees = atoi(v.c_str());
        else if (a == "--pace")
            o.pace_ms = atoll(v.c_str());
        else if (a == "--resend")
            o.resend_ms = atoll(v.c_str());
        else if (a == "--limit")
            o.limit_s = atoll(v.c_str());
        else if (a == "--seed")
            o.seed = unsigned(atoi(v.c_str()));
        else if (a == "--record")
            o.record = v;
        else if (a == "--acked")
            o.acked = v;
        else if (a == "--mix")
            o.mix = v == "1";
        else if (a == "--code")
            o.code = v;
        else
            return false;
    }
    return argc % 2 == 1 && o.examinees > 0 && !o.servers.empty();
}

bool address(const std::string &text, sockaddr_in &a)
{
    size_t colon = text.rfind(':');
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(atoi(text.c_str() + colon + 1)));
    return colon != std::string::npos &&
           inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) == 1;
}

struct simulation {
    options o;
    std::vector<sockaddr_in> servers;
    std::vector<examinee> people;
    figures f;
    int epoll = -1;
    FILE *acked = nullptr;
    using timer = std::pair<int64_t, size_t>;
    std::priority_queue<timer, std::vector<timer>, std::greater<timer>> timers;
    size_t finished = 0;
    bool refused = false;

    void later(size_t i, int64_t at)
    {
        if (!people[i].waiting) {
            people[i].waiting = true;
            timers.push({at, i});
        }
    }

    // The time the examinee gives part k: at once in a burst, else one answer a pace.
    int64_t given_us(const examinee &e, size_t k) const
    {
        return e.start_us + int64_t(k) * o.pace_ms * 1000;
    }

    void drop(examinee &e)
    {
        if (e.fd >= 0) {
            epoll_ctl(epoll, EPOLL_CTL_DEL, e.fd, nullptr);
            close(e.fd);
        }
        e.fd = -1;
        e.at = phase::idle;
    }

    void watch(examinee &e, size_t i, uint32_t events, int op)
    {
        epoll_event ev = {};
        ev.events = events;
        ev.data.u64 = i;
        epoll_ctl(epoll, op, e.fd, &ev);
    }

    // Sends the examinee's first part not yet acknowledged, when it has been given.
    void send(size_t i)
    {
        examinee &e = people[i];
        if (e.at != phase::idle || e.acked == e.parts.size())
            return;
        int64_t t = now_us();
        int64_t due = given_us(e, e.acked);
        if (due > t)
            return later(i, due);
        // Examinee n sends to server n, or with --mix 1 each part to the next server.
        size_t server = (i + (o.mix ? e.acked : 0)) % servers.size();
        if (e.fd >= 0 && e.server != server)
            drop(e);
        e.server = server;
        e.out = request(e.parts[e.acked], o.code, e.secret);
        e.out_done = 0;
        e.in.clear();
        e.sent_us = t;
        if (!f.first_us)
            f.first_us = t;
        if (e.fd >= 0) {
            e.fresh = false;
            e.at = phase::writing;
            watch(e, i, EPOLLOUT, EPOLL_CTL_MOD);
            return write_some(i);
        }
        e.fresh = true;
        e.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(e.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Each examinee from a loopback address of its own, as each browser of a class has
        // its own, so that the server's cap for one address is not the class's.
        const sockaddr_in &to = servers[e.server];
        if ((ntohl(to.sin_addr.s_addr) >> 24) == 127) {
            sockaddr_in from = {};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000000u | (1u << 16) | uint32_t(i + 1));
            bind(e.fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
        int r = connect(e.fd, reinterpret_cast<sockaddr *>(&servers[e.server]),
                        sizeof servers[e.server]);
        if (r != 0 && errno != EINPROGRESS)
            return failed(i);
        e.at = phase::connecting;
        watch(e, i, EPOLLOUT, EPOLL_CTL_ADD);
    }

    // The connection failed before an answer came: the part is sent again, at once on a
    // new connection when an old one had been closed by the server, else after a while.
    void failed(size_t i)
    {
        examinee &e = people[i];
        bool stale = !e.fresh && e.in.empty();
        drop(e);
        if (!stale)
            f.broken++;
        f.resent++;
        later(i, now_us() + (stale ? 0 : o.resend_ms * 1000));
    }

    void write_some(size_t i)
    {
        examinee &e = people[i];
        while (e.out_done < e.out.size()) {
            ssize_t n = ::send(e.fd, e.out.data() + e.out_done, e.out.size() - e.out_done,
                               MSG_NOSIGNAL);
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0)
                return failed(i);
            e.out_done += size_t(n);
        }
        e.at = phase::reading;
        watch(e, i, EPOLLIN, EPOLL_CTL_MOD);
    }

    void read_some(size_t i)
    {
        examinee &e = people[i];
        char buffer[4096];
        bool closed = false;
        for (;;) {
            ssize_t n = recv(e.fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                closed = true;
                break;
            }
            e.in.append(buffer, size_t(n));
        }
        size_t head = e.in.find("\r\n\r\n");
        if (head == std::string::npos)
            return closed ? failed(i) : void();
        std::string headers = e.in.substr(0, head);
        for (char &c : headers)
            c = char(tolower(c));
        size_t length = 0, at = headers.find("content-length:");
        if (at != std::string::npos)
            length = size_t(atol(headers.c_str() + at + 15));
        if (e.in.size() < head + 4 + length)
            return closed ? failed(i) : void();
        int status = atoi(e.in.c_str() + 9);
        bool keep = !closed && headers.find("connection: close") == std::string::npos;
        answered(i, status, e.in.substr(head + 4, length));
        if (!keep)
            drop(e);
        else {
            e.at = phase::idle;
            watch(e, i, 0, EPOLL_CTL_MOD);
        }
        send(i);
    }

    void answered(size_t i, int status, const std::string &body)
    {
        examinee &e = people[i];
        int64_t t = now_us();
        if (status == 200) {
            if (e.acked == 0) {
                nlohmann::json said = nlohmann::json::parse(body, nullptr, false);
                if (said.is_object() && said.contains("secret") && said["secret"].is_string())
                    e.secret = said["secret"];
            }
            f.latency_us.push_back(t - e.sent_us);
            f.acked++;
            f.last_us = t;
            if (e.acked >= 1 && e.acked <= size_t(item_count))
                f.answers++;
            if (acked) {
                if (e.acked == 0)
                    fprintf(acked, "%s open\n", e.id.c_str());
                else if (e.acked <= size_t(item_count))
                    fprintf(acked, "%s answer %zu\n", e.id.c_str(), e.acked - 1);
                else
                    fprintf(acked, "%s close\n", e.id.c_str());
            }
            next(i);
        } else if (status == 503) {
            f.unavailable++;
            f.resent++;
            e.at = phase::idle;
            later(i, t + o.resend_ms * 1000);
        } else {
            // A part the server refuses is a fault of the server or of this program.
            fprintf(stderr, "qz_examinees: status %d for part %zu of %s: %s\n", status,
                    e.acked, e.id.c_str(), body.c_str());
            f.refused++;
            refused = true;
            next(i);
        }
    }

    void next(size_t i)
    {
        examinee &e = people[i];
        e.acked++;
        if (e.acked == e.parts.size()) {
            finished++;
            drop(e);
        }
    }

    void event(size_t i, uint32_t events)
    {
        examinee &e = people[i];
        if (e.at == phase::connecting) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP)))
                return failed(i);
            e.at = phase::writing;
            write_some(i);
        } else if (e.at == phase::writing)
            write_some(i);
        else if (e.at == phase::reading)
            read_some(i);
        else if (e.fd >= 0 && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            // The server closed a connection that waits for the next part.
            drop(e);
        }
    }

    int run()
    {
        epoll = epoll_create1(0);
        int64_t end = now_us() + o.limit_s * 1000000;
        for (size_t i = 0; i < people.size(); i++)
            later(i, people[i].start_us);
        std::vector<epoll_event> events(1024);
        while (finished < people.size()) {
            int64_t t = now_us();
            if (t >= end)
                break;
            while (!timers.empty() && timers.top().first <= t) {
                size_t i = timers.top().second;
                timers.pop();
                people[i].waiting = false;
                send(i);
            }
            int64_t wait = end - t;
            if (!timers.empty())
                wait = std::min(wait, timers.top().first - t);
            int n = epoll_wait(epoll, events.data(), int(events.size()),
                               int(std::max<int64_t>(0, (wait + 999) / 1000)));
            for (int k = 0; k < n; k++)
                event(size_t(events[size_t(k)].data.u64), events[size_t(k)].events);
        }
        return finished < people.size() ? 1 : refused ? 2 : 0;
    }
};

// The identity of the item set in the class page that a server gives out for the class
// session, "" when it cannot be had: the sittings are given with the pictures of that page.
std::string served_item_set(const sockaddr_in &server, const std::string &code)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string page;
    const std::string get =
        "GET /s/" + code + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0 &&
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL) == ssize_t(get.size())) {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            page.append(buffer, size_t(n));
    }
    close(fd);
    return page_item_set(page);
}

int64_t percentile(std::vector<int64_t> v, double p)
{
    if (v.empty())
        return 0;
    size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

}

int main(int argc, char **argv)
{
    simulation s;
    if (!read_options(argc, argv, s.o)) {
        fprintf(stderr, "usage: qz_examinees [--server HOST:PORT]... --examinees N [--pace MS]"
                        " [--resend MS] [--limit SECONDS] [--seed N] [--mix 1] [--record FILE]"
                        " [--acked FILE] [--code CODE]\n");
        return 3;
    }
    // A socket an examinee.
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::mt19937_64 random(s.o.seed);
    int64_t now_ms = int64_t(time(nullptr)) * 1000;
    for (const std::string &text : s.o.servers) {
        s.servers.emplace_back();
        if (!address(text, s.servers.back())) {
            fprintf(stderr, "qz_examinees: not an IPv4 address and port: %s\n", text.c_str());
            return 3;
        }
    }
    std::string items = served_item_set(s.servers[0], s.o.code);
    if (items.empty()) {
        fprintf(stderr, "qz_examinees: no item set in the page of %s\n", s.o.servers[0].c_str());
        return 3;
    }
    s.people.resize(size_t(s.o.examinees));
    for (size_t i = 0; i < s.people.size(); i++) {
        examinee &e = s.people[i];
        make_sitting(e, int(i), random, now_ms, items);
        // Examinees start within one pace of each other, not all in step.
        e.start_us = s.o.pace_ms ? int64_t(random() % uint64_t(s.o.pace_ms * 1000)) : 0;
    }
    if (!s.o.record.empty()) {
        FILE *r = fopen(s.o.record.c_str(), "w");
        if (!r) {
            fprintf(stderr, "qz_examinees: cannot write %s\n", s.o.record.c_str());
            return 3;
        }
        for (const examinee &e : s.people) {
            fprintf(r, "{\"id\":\"%s\",\"name\":\"%s\",\"group\":\"%s\",\"outcome\":\"done\","
                       "\"options\":[", e.id.c_str(), e.name.c_str(), e.group.c_str());
            for (int i = 0; i < item_count; i++)
                fprintf(r, "%s%d", i ? "," : "", e.options[i]);
            fprintf(r, "],\"ms\":[");
            for (int i = 0; i < item_count; i++)
                fprintf(r, "%s%lld", i ? "," : "", (long long)e.ms[i]);
            fprintf(r, "]}\n");
        }
        fclose(r);
    }
    if (!s.o.acked.empty() && !(s.acked = fopen(s.o.acked.c_str(), "w"))) {
        fprintf(stderr, "qz_examinees: cannot write %s\n", s.o.acked.c_str());
        return 3;
    }
    // The sittings begin from now, when all is made.
    int64_t begin = now_us();
    for (examinee &e : s.people)
        e.start_us += begin;
    int status = s.run();
    if (s.acked)
        fclose(s.acked);
    double seconds = s.f.acked ? double(s.f.last_us - s.f.first_us) / 1e6 : 0.0;
    printf("{\"examinees\": %d, \"parts\": %zu, \"acked\": %lld, \"answers\": %lld, "
           "\"refused\": %lld, \"unavailable\": %lld, \"broken\": %lld, \"resent\": %lld, "
           "\"seconds\": %.3f, \"answers_per_s\": %.0f, \"parts_per_s\": %.0f, "
           "\"p50_ms\": %.2f, \"p99_ms\": %.2f, \"max_ms\": %.2f}\n",
           s.o.examinees, s.people.size() * (item_count + 2), (long long)s.f.acked,
           (long long)s.f.answers, (long long)s.f.refused, (long long)s.f.unavailable,
           (long long)s.f.broken, (long long)s.f.resent, seconds,
           seconds > 0 ? double(s.f.answers) / seconds : 0.0,
           seconds > 0 ? double(s.f.acked) / seconds : 0.0,
           double(percentile(s.f.latency_us, 0.5)) / 1e3,
           double(percentile(s.f.latency_us, 0.99)) / 1e3,
           double(percentile(s.f.latency_us, 1.0)) / 1e3);
    return status;
}
