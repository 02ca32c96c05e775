/*
 * Judges, hashes and checks account passwords, makes the random tokens and class codes, and reads
 * a new password from a terminal or a pipe. Judging, hashing and matching all pass the password
 * through hashed_form first, so the policy is applied to the very bytes that are hashed.
 * secrets_start has to succeed before the libsodium calls here are used. Passwords get a slow
 * salted hash, while random tokens get a fast one without a salt, which can be looked up by
 * equality.
 */
#include "secrets.h"

#include <signal.h>
#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "names.h"

namespace {

// The passwords of ten characters or more that leaked lists hold most often, and the rows
// of the Latin and the Russian keyboard; compared with a password's case folded.
const char *const common[] = {
    "0123456789", "0987654321", "1111111111", "1122334455", "1212121212", "1234512345",
    "1234567890", "12345678910", "123123123123", "123456789a", "123456789q", "1234qwerty",
    "1q2w3e4r5t", "1q2w3e4r5t6y", "1qaz2wsx3edc", "a123456789", "abcdefghij", "asdfghjkl;",
    "iloveyou123", "password12", "password123", "password1234", "q1w2e3r4t5", "qazwsxedc123",
    "qwerty1234", "qwerty12345", "qwerty123456", "qwertyuiop", "qwertyuiop[]", "zaq12wsxcde3",
    "administrator", "gfhjkm12345", "gfhjkmgfhjkm", "йцукенгшщз", "йцукенгшщзхъ",
    "фывапролдж", "пароль1234", "пароль12345", "парольпароль", "qzqzqzqzqz",
};

struct fault_texts {
    password_fault f;
    const char *russian, *english;
};

const fault_texts texts[] = {
    {password_fault::none, "", ""},
    {password_fault::too_short, "в пароле должно быть не меньше {} символов",
     "a password needs at least {} characters"},
    {password_fault::too_long, "пароль слишком длинный", "the password is too long"},
    {password_fault::one_character, "пароль не может состоять из одного повторённого символа",
     "a password cannot be one character repeated"},
    {password_fault::common, "это один из самых частых паролей: выберите другой",
     "that is one of the commonest passwords: choose another"},
};

// A fault's text in one of the two languages, with its "{}" the least length.
std::string text_of(password_fault f, bool russian)
{
    // A "{}" becomes min_password, so too_short reads "at least 10 characters"; texts without the
    // mark are returned unchanged, and a fault missing from the table gives "".
    for (const fault_texts &t : texts)
        if (t.f == f) {
            std::string text = russian ? t.russian : t.english;
            size_t at = text.find("{}");
            return at == std::string::npos ? text
                                           : text.replace(at, 2, std::to_string(min_password));
        }
    return "";
}

// The password as it is hashed: in NFC when it is UTF-8, else its bytes as they are.
std::string hashed_form(const std::string &password)
{
    std::string nfc;
    return to_nfc(password, nfc) ? nfc : password;
}

termios shown;   // the terminal's settings before echo was turned off

// Puts the default action back and raises the signal again, so that the process still ends by that
// signal, but with the terminal echoing.
void restore_echo(int sig)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string hex(const unsigned char *b, size_t n)
{
    // sodium_bin2hex also writes a closing NUL, so 32 bytes need room for 65 characters; the NUL
    // is then dropped, leaving 64.
    std::string s(n * 2 + 1, '\0');
    sodium_bin2hex(&s[0], s.size(), b, n);
    s.pop_back();
    return s;
}

// One line of the standard input, without its line end; false at the end of the input.
bool read_line(std::string &line)
{
    line.clear();
    int c;
    while ((c = getchar()) != EOF && c != '\n')
        line += char(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A last line without a line end still counts, and an empty line is a line; only the end of
    // the input with nothing read gives false.
    return c == '\n' || !line.empty();
}

// Asks for a line without echo. Echo goes off (and what was typed before is dropped) before
// the question is shown, so that nothing typed after it is lost.
bool ask(const char *prompt, std::string &line)
{
    // `shown` must already hold the terminal's settings: they are the base of the hidden ones and
    // what the signal handler restores.
    termios hidden = shown;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    // With ECHO off, the Enter key would leave the cursor on the prompt's line; ECHONL still
    // echoes the newline.
    hidden.c_lflag |= ECHONL;
    // The handlers go in before echo goes off, so that an interrupt at the prompt cannot leave the
    // terminal silent.
    signal(SIGINT, restore_echo);
    signal(SIGTERM, restore_echo);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    fputs(prompt, stderr);
    fflush(stderr);
    bool got = read_line(line);
    tcsetattr(STDIN_FILENO, TCSANOW, &shown);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return got;
}

}

bool secrets_start()
{
    return sodium_init() >= 0;
}

password_fault password_judged(const std::string &password)
{
    // Counted in bytes and checked before normalizing, so that an oversized password costs no
    // further work.
    if (password.size() > max_password)
        return password_fault::too_long;
    std::string p = hashed_form(password);
    if (utf8_chars(p) < min_password)
        return password_fault::too_short;
    // Finds the length of the first character by skipping UTF-8 continuation bytes (10xxxxxx),
    // then compares the rest in pieces of that length: for "йййййййййй" it is 2, and all ten
    // pieces are equal.
    size_t first = 1;
    while (first < p.size() && (uint8_t(p[first]) & 0xc0) == 0x80)
        first++;
    bool one = true;
    for (size_t at = first; at < p.size() && one; at += first)
        one = p.compare(at, first, p, 0, first) == 0;
    if (one)
        return password_fault::one_character;
    std::string folded = case_folded(p);
    for (const char *c : common)
        if (folded == c)
            return password_fault::common;
    return password_fault::none;
}

std::string password_fault_text(password_fault f)
{
    return text_of(f, true);
}

std::string password_fault_english(password_fault f)
{
    return text_of(f, false);
}

std::string password_hash(const std::string &password)
{
    std::string p = hashed_form(password);
    char out[crypto_pwhash_STRBYTES];
    // The string written carries its own salt and limits, so hashes already stored still verify if
    // the limits here are changed.
    int failed = crypto_pwhash_str(out, p.data(), p.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(&p[0], p.size());
    return failed ? "" : out;
}

bool password_matches(const std::string &hash, const std::string &password)
{
    std::string p = hashed_form(password);
    // An empty hash, which password_hash returns on failure, matches no password.
    bool match = !hash.empty() &&
                 crypto_pwhash_str_verify(hash.c_str(), p.data(), p.size()) == 0;
    sodium_memzero(&p[0], p.size());
    return match;
}

void password_matches_none(const std::string &password)
{
    // A hash of random bytes, made once, with the parameters of every account's.
    static const std::string none = password_hash(random_token());
    password_matches(none, password);
}

std::string random_token()
{
    unsigned char b[32];
    randombytes_buf(b, sizeof b);
    return hex(b, sizeof b);
}

std::string new_class_code()
{
    const uint32_t symbols = uint32_t(strlen(class_code_symbols));
    std::string code;
    // randombytes_uniform draws each symbol with equal chance, which a plain remainder of a random
    // number by 22 would not.
    for (size_t k = 0; k < class_code_length; k++)
        code += class_code_symbols[randombytes_uniform(symbols)];
    return code;
}

// Turns "ace-fgh jkmn" into "ACEFGHJKMN". On false, `code` may hold the part accepted so far.
bool normal_class_code(const std::string &typed, std::string &code)
{
    code.clear();
    for (char ch : typed) {
        if (ch == ' ' || ch == '-')
            continue;
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        // strchr would find '\0' at the end of the symbols, so it is refused by itself; the length
        // test refuses an eleventh symbol.
        if (ch == '\0' || !strchr(class_code_symbols, ch) || code.size() == class_code_length)
            return false;
        code += ch;
    }
    return code.size() == class_code_length;
}

std::string token_hash(const std::string &token)
{
    // No key and no salt: the same token always gives the same hash, which is how a session is
    // found again.
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return hex(h, sizeof h);
}

bool read_new_password(const std::string &name, std::string &password, std::string &error)
{
    std::string again;
    // At a terminal the password is asked for twice, as typing is not shown; from a pipe or a file
    // one line is enough.
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &shown) == 0) {
        if (!ask(("Password for " + name + ": ").c_str(), password) ||
            !ask("The same again: ", again)) {
            error = "no password typed";
            return false;
        }
        if (password != again) {
            error = "the two passwords differ";
            sodium_memzero(&password[0], password.size());
            sodium_memzero(&again[0], again.size());
            return false;
        }
        sodium_memzero(&again[0], again.size());
    } else if (!read_line(password)) {
        error = "no password on the standard input";
        return false;
    }
    // Both ways of input meet here, so a piped password is held to the same policy as a typed one.
    password_fault f = password_judged(password);
    if (f != password_fault::none) {
        error = password_fault_english(f);
        sodium_memzero(&password[0], password.size());
        return false;
    }
    return true;
}
