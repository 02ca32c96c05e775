// The accounts' passwords and sessions: Argon2id hashes and random tokens from libsodium.
// Nothing here keeps a password longer than it needs it, or writes one anywhere.
#ifndef QZ_SERVER_SECRETS_H
#define QZ_SERVER_SECRETS_H

#include <string>

// The password policy: at least min_password characters (and at most max_password bytes,
// to bound what hashing one costs), not all one character, and not one of the passwords
// that people choose most often.
const size_t min_password = 10;
const size_t max_password = 1024;

enum class password_fault { none, too_short, too_long, one_character, common };
password_fault password_judged(const std::string &password);

// What is wrong with a password, in Russian for the pages and in English for the command line.
std::string password_fault_text(password_fault f);
std::string password_fault_english(password_fault f);

// Starts libsodium; false when it cannot be (no random source).
bool secrets_start();

// The password's Argon2id hash, salted, as libsodium's crypto_pwhash_str writes it; "" when
// there is not the memory to make it. Both hash the password in NFC, so that the same
// characters typed on another keyboard match.
std::string password_hash(const std::string &password);
bool password_matches(const std::string &hash, const std::string &password);

// Takes as long as password_matches does with an account's hash, and matches nothing: for a
// sign-in with the name of no account, which is then told apart by nothing but its answer.
void password_matches_none(const std::string &password);

// 32 random bytes as 64 hex digits: a session's token, a form's CSRF token, a sitting's secret.
const size_t token_chars = 64;
std::string random_token();

// A class session's code: class_code_length symbols of class_code_symbols, which leave out
// those easily taken for one another (0 O Q D, 1 I L, 2 Z, 5 S, 8 B, U V), drawn from
// libsodium's random source. 22 to the 10th is 2.7e13 codes: with the wait after wrong codes
// (sign_in.h), one address (an IPv6 network of 64 bits) guesses a handful an hour, and even
// a thousand wrong codes a second from as many addresses would take eight years on average to
// find one of a hundred codes open at once.
const char *const class_code_symbols = "ACEFGHJKMNPRTWXY345679";
const size_t class_code_length = 10;
std::string new_class_code();

// A code as typed or linked: in either case, with spaces or dashes between; false when it is
// not one.
bool normal_class_code(const std::string &typed, std::string &code);

// What the database keeps of a session's token: its hash, so that a copy of the database
// gives no one a session.
std::string token_hash(const std::string &token);

// A new password for the account `name`: typed twice at the terminal, not shown, when the
// standard input is one; otherwise the first line of the standard input. False, with
// `error` saying why, when there is none, the two differ, or the policy refuses it.
bool read_new_password(const std::string &name, std::string &password, std::string &error);

#endif
