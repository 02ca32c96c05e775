/*
 * Turns a configured list of addresses and networks into 16-byte prefixes and tests single
 * addresses against them. Both sides go through the same parser, which maps IPv4 into IPv6, so one
 * bitwise comparison serves both families.
 */
#include "addresses.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

namespace {

// `width` is the longest prefix the text's own family allows; on failure neither output is
// written.
bool parse(const std::string &text, unsigned char bytes[16], int &width)
{
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        memcpy(bytes, mapped, 12);
        memcpy(bytes + 12, &v4, 4);
        width = 32;
        return true;
    }
    in6_addr v6;
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        memcpy(bytes, &v6, 16);
        width = 128;
        return true;
    }
    return false;
}

}

// After an error `out` still holds the items read before the bad one.
std::string read_networks(const std::string &text, std::vector<network> &out)
{
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" ,\t", at);
        std::string item = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (item.empty())
            continue;
        size_t slash = item.find('/');
        network n;
        int width;
        if (!parse(item.substr(0, slash), n.bytes, width))
            return "not an address: " + item;
        n.bits = 128;
        if (slash != std::string::npos) {
            std::string b = item.substr(slash + 1);
            // Digits only, and three at most, keep atoi within range and shut out signs.
            if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != b.npos ||
                atoi(b.c_str()) > width)
                return "not a network's length: " + item;
            // An IPv4 /20 becomes 128 - 32 + 20 = 116 bits.
            n.bits = 128 - width + atoi(b.c_str());
        }
        out.push_back(n);
    }
    return "";
}

bool within(const std::vector<network> &nets, const std::string &address)
{
    unsigned char a[16];
    int width;
    if (!parse(address, a, width))
        return false;
    for (const network &n : nets) {
        int whole = n.bits / 8, rest = n.bits % 8;
        if (memcmp(a, n.bytes, size_t(whole)) != 0)
            continue;
        // For 116 bits, 14 whole bytes are compared, then 4 bits under mask 0xf0. With 128 bits
        // `rest` is 0, and testing it first keeps a[16] from being read.
        unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
        if (rest == 0 || ((a[whole] ^ n.bytes[whole]) & mask) == 0)
            return true;
    }
    return false;
}
