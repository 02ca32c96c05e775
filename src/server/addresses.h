// Lists of addresses and networks from the configuration: who may read /metrics, and which
// reverse proxies the server takes a client's address from.
#ifndef QZ_SERVER_ADDRESSES_H
#define QZ_SERVER_ADDRESSES_H

#include <string>
#include <vector>

// An IPv4 or IPv6 network; IPv4 is kept as IPv6 maps it (::ffff:a.b.c.d), as a dual-stack
// socket gives its peers.
struct network {
    unsigned char bytes[16];
    int bits;
};

// Reads "ADDRESS" or "ADDRESS/BITS" items separated by spaces or commas into `out`; "" for
// none. Returns "" when all are good, else what is wrong with the first bad one.
std::string read_networks(const std::string &text, std::vector<network> &out);

// Whether an address as text (IPv4 or IPv6) lies in one of the networks.
bool within(const std::vector<network> &nets, const std::string &address);

#endif
