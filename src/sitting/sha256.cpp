/*
 * Computes SHA-256 piece by piece, and builds HMAC and PBKDF2 on top of it. Bytes gather in the
 * 64-byte block of the caller's struct, each full block is mixed into h by compress, and
 * sha256_finish sends its padding down the same path. For PBKDF2 the key's two padded blocks are
 * hashed once, and every MAC then starts from copies of those two states. A state must be started
 * before bytes are added, and finishing uses it up.
 */
#include "sha256.h"

#include <string.h>

namespace {

const uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, since 0 would shift left by 32, which is undefined; the callers here use 2 to
// 25.
uint32_t rotr(uint32_t x, int n)
{
    return x >> n | x << (32 - n);
}

void compress(uint32_t h[8], const uint8_t block[64])
{
    uint32_t w[64];
    // Big-endian by shifts, so the host's byte order does not matter. The casts come first because
    // a byte of 0x80 or more, promoted to int, would overflow when shifted by 24.
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ w[i - 15] >> 3;
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ w[i - 2] >> 10;
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                      round_constants[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // From the last variable to the first, so that each takes its neighbour's old value; e
        // needs d before d is overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// HMAC's two hashes started on the key's padded blocks, once for every message under it.
void hmac_start(const void *key, size_t size, sha256 &inner, sha256 &outer)
{
    uint8_t k[64] = {};
    // A longer key is replaced by its 32-byte digest, and zeros fill the rest. inner is only
    // borrowed for this and is started afresh below.
    if (size > sizeof k) {
        sha256_start(inner);
        sha256_add(inner, key, size);
        sha256_finish(inner, k);
    } else {
        memcpy(k, key, size);
    }
    uint8_t pad[64];
    for (int i = 0; i < 64; i++)
        pad[i] = k[i] ^ 0x36;
    sha256_start(inner);
    sha256_add(inner, pad, sizeof pad);
    for (int i = 0; i < 64; i++)
        pad[i] = k[i] ^ 0x5c;
    sha256_start(outer);
    sha256_add(outer, pad, sizeof pad);
}

// The MAC of the message taken so far in `inner`, a copy of the key's started inner hash.
void hmac_finish(sha256 &inner, sha256 outer, uint8_t mac[32])
{
    // mac holds the inner digest until the outer hash has taken it in. outer is a copy, so the
    // caller's started state survives for the next MAC.
    sha256_finish(inner, mac);
    sha256_add(outer, mac, 32);
    sha256_finish(outer, mac);
}

}

void sha256_start(sha256 &s)
{
    const uint32_t initial[8] = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
    };
    memcpy(s.h, initial, sizeof s.h);
    s.used = 0;
    s.length = 0;
}

void sha256_add(sha256 &s, const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    s.length += size;
    while (size > 0) {
        // With 60 bytes waiting and 10 given, 4 complete the block, which is compressed, and 6
        // wait in the next.
        size_t n = sizeof s.block - s.used < size ? sizeof s.block - s.used : size;
        memcpy(s.block + s.used, p, n);
        s.used += n;
        p += n;
        size -= n;
        if (s.used == sizeof s.block) {
            compress(s.h, s.block);
            s.used = 0;
        }
    }
}

void sha256_finish(sha256 &s, uint8_t digest[32])
{
    // The message, a 1 bit, zeros to 56 bytes mod 64, and the length in bits, big-endian.
    uint64_t bits = s.length * 8;
    uint8_t pad[72] = {0x80};
    // This count includes the 0x80 byte. With 55 bytes waiting it is 1, and the length ends the
    // same block; with 56 it is 64, which with the length fills all 72 bytes of pad. bits was
    // taken earlier because adding the padding raises s.length.
    size_t zeros = (s.used < 56 ? 56 : 120) - s.used;
    for (int i = 0; i < 8; i++)
        pad[zeros + i] = uint8_t(bits >> (56 - 8 * i));
    sha256_add(s, pad, zeros + 8);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = uint8_t(s.h[i] >> (24 - 8 * j));
}

void pbkdf2_sha256(const void *password, size_t password_size, const void *salt,
                   size_t salt_size, uint32_t rounds, uint8_t *out, size_t size)
{
    sha256 inner, outer;
    hmac_start(password, password_size, inner, outer);
    for (uint32_t block = 1; size > 0; block++) {
        uint8_t number[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
                             uint8_t(block)};
        sha256 s = inner;
        sha256_add(s, salt, salt_size);
        sha256_add(s, number, sizeof number);
        uint8_t u[32], t[32];
        hmac_finish(s, outer, u);
        memcpy(t, u, sizeof t);
        // The first MAC is made above, so 0 rounds give the same as 1.
        for (uint32_t r = 1; r < rounds; r++) {
            s = inner;
            sha256_add(s, u, sizeof u);
            hmac_finish(s, outer, u);
            for (int i = 0; i < 32; i++)
                t[i] ^= u[i];
        }
        // The last block may be cut: for 40 bytes, the second gives 8.
        size_t n = size < sizeof t ? size : sizeof t;
        memcpy(out, t, n);
        out += n;
        size -= n;
    }
}
