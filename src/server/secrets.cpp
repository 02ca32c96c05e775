#include "secrets.h"

#include <signal.h>
#include <sodium.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios shown;   // the terminal's settings before echo was turned off

void restore_echo(int sig)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string hex(const unsigned char *b, size_t n)
{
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
    return c == '\n' || !line.empty();
}

// Asks for a line without echo. Echo goes off (and what was typed before is dropped) before
// the question is shown, so that nothing typed after it is lost.
bool ask(const char *prompt, std::string &line)
{
    termios hidden = shown;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    hidden.c_lflag |= ECHONL;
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

std::string password_hash(const std::string &password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "";
    return out;
}

bool password_matches(const std::string &hash, const std::string &password)
{
    return !hash.empty() &&
           crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token()
{
    unsigned char b[32];
    randombytes_buf(b, sizeof b);
    return hex(b, sizeof b);
}

std::string token_hash(const std::string &token)
{
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return hex(h, sizeof h);
}

bool read_new_password(std::string &password, std::string &error)
{
    std::string again;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &shown) == 0) {
        if (!ask("New password for the examiner's pages: ", password) ||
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
    size_t chars = 0;
    for (char c : password)
        chars += (uint8_t(c) & 0xc0) != 0x80;
    if (chars < min_password) {
        error = "a password needs at least " + std::to_string(min_password) + " characters";
        return false;
    }
    return true;
}
