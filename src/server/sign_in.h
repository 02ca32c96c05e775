// What keeps guessing the examiner's password online hopeless and its hashing within memory:
// a wait after repeated failures, per account and per address, and a few hashes at a time.
#ifndef QZ_SERVER_SIGN_IN_H
#define QZ_SERVER_SIGN_IN_H

#include <string>

// Seconds an address (and the one examiner's account) must still wait before another try;
// 0 when it may try now.
int sign_in_wait(const std::string &address);

// A wrong password from the address; a right one, which forgets its failures and the
// account's.
void sign_in_failed(const std::string &address);
void sign_in_passed(const std::string &address);

// A turn to hash a password: at most max_hashing at once; `got` is false when none came
// within hash_wait_ms.
struct hashing_turn {
    bool got;
    hashing_turn();
    ~hashing_turn();
};

#endif
