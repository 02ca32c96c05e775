// qz-server's settings, from the command line and from a configuration file with the same
// names: --listen ADDRESS:PORT on the command line is "listen = ADDRESS:PORT" in the file, and
// the command line wins over the file.
#ifndef QZ_SERVER_OPTIONS_H
#define QZ_SERVER_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

struct options {
    // Settings: the command line or the file.
    std::string listen = "0.0.0.0:8080";
    std::string database = "qz.sqlite";
    std::string cert, key;
    std::string metrics_from = "127.0.0.1 ::1";   // who may read /metrics
    std::string trusted_proxy;                    // whose X-Forwarded-For is believed
    std::string host;     // the names it is reached by, beside its addresses and localhost
    std::string origin;   // the origin of the examiner's pages, when not what each request says
    std::string message_rate = "20";              // a second from one address; 0: no limit
    // What to do: the command line only. Serving when none is given.
    std::string config;
    std::string add_user;   // the account's name
    bool admin = false;     // an administrator's account
    std::string backup, restore, copy_to;
    // With --copy-to: accounts copied under other names (--rename OLD NEW), as typed.
    std::vector<std::pair<std::string, std::string>> renames;
};

// Reads the command line, and the configuration file it names with --config; "" when they
// are good, else what is wrong with them (a file's errors name its line). `done` is set when
// --help or --version has been answered.
std::string read_options(int argc, char **argv, options &o, bool &done);

// "ADDRESS:PORT", "[IPv6]:PORT".
bool split_address(const std::string &text, std::string &host, int &port);

extern const char usage[];

#endif
