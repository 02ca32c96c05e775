// What keeps guessing the accounts' passwords and the class codes online hopeless and the
// hashing within memory: a wait after repeated failures, per account and per address, and a
// few hashes at a time. An account is named by its name, and every name of no account by "".
#ifndef QZ_SERVER_SIGN_IN_H
#define QZ_SERVER_SIGN_IN_H

#include <string>

// Seconds an address and an account must still wait before another try; 0 when they may
// try now.
int sign_in_wait(const std::string &address, const std::string &account);

// A failed sign-in from the address to the account; one that passed, which forgets the
// failures of both.
void sign_in_failed(const std::string &address, const std::string &account);
void sign_in_passed(const std::string &address, const std::string &account);

// Class codes guessed from an address: the seconds it must still wait before another code
// is looked at, and a wrong one, which makes the wait as a wrong password does.
int code_wait(const std::string &address);
void code_failed(const std::string &address);

// A turn to hash a password: at most max_hashing at once; `got` is false when none came
// within hash_wait_ms.
struct hashing_turn {
    bool got;
    hashing_turn();
    ~hashing_turn();
};

#endif
