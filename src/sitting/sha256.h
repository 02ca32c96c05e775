// SHA-256, small and our own, so that the page computes the item set's identity in
// WebAssembly exactly as the host programs do; and PBKDF2 over HMAC-SHA-256 for the page's
// PIN, which browsers give their own of only to pages served securely.
#ifndef QZ_SHA256_H
#define QZ_SHA256_H

#include <stddef.h>
#include <stdint.h>

struct sha256 {
    uint32_t h[8];
    uint8_t block[64];
    size_t used;           // bytes waiting in block
    uint64_t length;       // bytes taken in all
};

void sha256_start(sha256 &s);
void sha256_add(sha256 &s, const void *data, size_t size);
// The 32-byte digest; `s` must be started again before it is used for another message.
void sha256_finish(sha256 &s, uint8_t digest[32]);

// PBKDF2-HMAC-SHA-256: `size` bytes derived from `password` and `salt` in `rounds` rounds.
void pbkdf2_sha256(const void *password, size_t password_size, const void *salt,
                   size_t salt_size, uint32_t rounds, uint8_t *out, size_t size);

#endif
