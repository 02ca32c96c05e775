// The examiner's password and sessions: Argon2id hashes and random tokens from libsodium.
// Nothing here keeps a password longer than it needs it, or writes one anywhere.
#ifndef QZ_SERVER_SECRETS_H
#define QZ_SERVER_SECRETS_H

#include <string>

// The shortest password --set-password takes.
const size_t min_password = 8;

// Starts libsodium; false when it cannot be (no random source).
bool secrets_start();

// The password's Argon2id hash, salted, as libsodium's crypto_pwhash_str writes it; "" when
// there is not the memory to make it.
std::string password_hash(const std::string &password);
bool password_matches(const std::string &hash, const std::string &password);

// 32 random bytes as 64 hex digits: a session's token, a form's CSRF token.
std::string random_token();

// What the database keeps of a session's token: its hash, so that a copy of the database
// gives no one a session.
std::string token_hash(const std::string &token);

// A new password: typed twice at the terminal, not shown, when the standard input is one;
// otherwise the first line of the standard input. False, with `error` saying why, when there
// is none, the two differ, or it is shorter than min_password.
bool read_new_password(std::string &password, std::string &error);

#endif
