#include "options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <vector>

#include "addresses.h"

const char usage[] =
    "usage: qz-server [--config FILE] [--listen ADDRESS:PORT] [--database URL]\n"
    "                 [--tls-cert FILE --tls-key FILE] [--metrics-from ADDRESSES]\n"
    "                 [--trusted-proxy ADDRESSES] [--host NAMES] [--origin URL]\n"
    "                 [--message-rate N]\n"
    "       qz-server --add-user NAME [--admin] [--config FILE] [--database URL]\n"
    "       qz-server --backup FILE | --restore FILE\n"
    "                 | --copy-to postgresql://... [--rename OLD NEW]...\n"
    "                 [--config FILE] [--database URL]\n"
    "       qz-server --help | --version\n";

namespace {

const char help[] =
    "\n"
    "Gives the test in class mode to the browsers that open this server's address, stores\n"
    "every sitting as it goes, and shows them to the examiner at /examiner.\n"
    "\n"
    "  --config FILE          read the settings below from FILE, as lines NAME = VALUE\n"
    "                         (listen = 0.0.0.0:8080); the command line wins over it\n"
    "  --listen ADDRESS:PORT  where to listen (default 0.0.0.0:8080: every address of this\n"
    "                         computer; [::]:8080 for IPv6; port 0 takes a free one)\n"
    "  --database URL         an SQLite file (default qz.sqlite in the current folder; also\n"
    "                         sqlite:PATH), or postgresql://USER:PASSWORD@HOST:PORT/NAME for\n"
    "                         PostgreSQL, which several qz-servers may share\n"
    "  --tls-cert FILE, --tls-key FILE\n"
    "                         serve HTTPS with this certificate (PEM) and its key\n"
    "  --metrics-from ADDRESSES\n"
    "                         the addresses and networks (10.0.0.0/8) that may read /metrics,\n"
    "                         separated by spaces or commas (default 127.0.0.1 ::1; none: \"\")\n"
    "  --trusted-proxy ADDRESSES\n"
    "                         the reverse proxies whose X-Forwarded-For names the client\n"
    "                         (default none: the client is whoever connects)\n"
    "  --host NAMES           the names this server is reached by, separated by spaces or\n"
    "                         commas, beside its addresses, localhost and this computer's\n"
    "                         name; requests for other names are refused\n"
    "  --origin URL           the origin the examiner's pages are opened from, as\n"
    "                         https://qz.school.example (default: the scheme and the name\n"
    "                         of each request)\n"
    "  --add-user NAME        add an examiner's account, or with --admin an administrator's,\n"
    "                         its password typed twice at the terminal (or the first line of\n"
    "                         the standard input), and end\n"
    "  --message-rate N       the examinees' messages taken a second from one address, after\n"
    "                         a burst of ten times as many (default 20; 0: no limit)\n"
    "  --backup FILE          copy the SQLite database into FILE, also while it serves\n"
    "  --restore FILE         put a backup in the database's place (stop the server first)\n"
    "  --copy-to URL          copy the SQLite database's accounts, sittings and audit log into\n"
    "                         the PostgreSQL of URL; again, it copies what is new\n"
    "  --rename OLD NEW       with --copy-to: copy the account OLD as NEW, with its sittings\n"
    "                         and its rows of the audit log (one --rename an account)\n"
    "  --help, --version      this text, the version\n"
    "\n"
    "Exit statuses: 0 stopped by SIGTERM or SIGINT, or done; 1 no account added; 2 usage;\n"
    "3 cannot listen; 4 the database cannot be used; 5 the certificate or key cannot be used;\n"
    "6 a backup cannot be written or read.\n";

struct setting {
    const char *name;
    std::string options::*field;
};

const setting settings[] = {
    {"listen", &options::listen},
    {"database", &options::database},
    {"tls-cert", &options::cert},
    {"tls-key", &options::key},
    {"metrics-from", &options::metrics_from},
    {"trusted-proxy", &options::trusted_proxy},
    {"host", &options::host},
    {"origin", &options::origin},
    {"message-rate", &options::message_rate},
};

const setting actions[] = {
    {"config", &options::config},
    {"add-user", &options::add_user},
    {"backup", &options::backup},
    {"restore", &options::restore},
    {"copy-to", &options::copy_to},
};

const setting *find(const setting *table, size_t n, const std::string &name)
{
    for (size_t i = 0; i < n; i++)
        if (name == table[i].name)
            return &table[i];
    return nullptr;
}

// What is wrong with a setting's value, or "".
std::string check(const std::string &name, const std::string &value)
{
    std::string host;
    int port;
    std::vector<network> nets;
    if (name == "listen" && !split_address(value, host, port))
        return "listen takes ADDRESS:PORT, as 0.0.0.0:8080";
    if (name == "database" && value.empty())
        return "database needs a value";
    if (name == "message-rate" &&
        (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != value.npos))
        return "message-rate takes a whole number of messages a second, 0 for no limit";
    if (name == "metrics-from" || name == "trusted-proxy") {
        std::string wrong = read_networks(value, nets);
        if (!wrong.empty())
            return name + ": " + wrong;
    }
    return "";
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Reads the file's settings into `o`, leaving those in `given` (the command line's) alone.
std::string read_file(const std::string &path, options &o, const std::map<std::string, bool> &given)
{
    std::ifstream in(path);
    if (!in)
        return "cannot read " + path + ": " + strerror(errno);
    std::map<std::string, int> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return where + "a line NAME = VALUE, as listen = 0.0.0.0:8080, is wanted";
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        const setting *s = find(settings, std::size(settings), name);
        if (!s)
            return where + "no setting is named " + name;
        if (seen.count(name))
            return where + name + " was set already on line " + std::to_string(seen[name]);
        seen[name] = number;
        std::string wrong = check(name, value);
        if (!wrong.empty())
            return where + wrong;
        if (!given.count(name))
            o.*(s->field) = value;
    }
    if (in.bad())
        return "cannot read " + path + ": " + strerror(errno);
    return "";
}

}

std::string read_options(int argc, char **argv, options &o, bool &done)
{
    done = false;
    std::map<std::string, bool> given;
    int doing = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        std::string name = a.rfind("--", 0) == 0 ? a.substr(2) : "";
        const setting *s = find(settings, std::size(settings), name);
        const setting *act = find(actions, std::size(actions), name);
        if (s || act) {
            if (i + 1 >= argc)
                return a + " needs a value";
            std::string value = argv[++i];
            if (act && value.empty())
                return a + " needs a value";
            if (s) {
                std::string wrong = check(name, value);
                if (!wrong.empty())
                    return "--" + wrong;
                given[name] = true;
            }
            o.*((s ? s : act)->field) = value;
            doing += act && name != "config";
        } else if (a == "--admin") {
            o.admin = true;
        } else if (a == "--rename") {
            if (i + 2 >= argc || !*argv[i + 1] || !*argv[i + 2])
                return "--rename needs the name an account has and the one it is to have";
            o.renames.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        } else if (a == "--help") {
            fputs(usage, stdout);
            fputs(help, stdout);
            done = true;
            return "";
        } else if (a == "--version") {
            printf("qz-server %s\n", QZ_VERSION);
            done = true;
            return "";
        } else
            return "unknown option " + a;
    }
    if (doing > 1)
        return "--add-user, --backup, --restore and --copy-to go one at a time";
    if (o.admin && o.add_user.empty())
        return "--admin goes with --add-user";
    if (!o.renames.empty() && o.copy_to.empty())
        return "--rename goes with --copy-to";
    if (!o.config.empty()) {
        std::string wrong = read_file(o.config, o, given);
        if (!wrong.empty())
            return wrong;
    }
    if (o.cert.empty() != o.key.empty())
        return "--tls-cert and --tls-key go together";
    return "";
}

bool split_address(const std::string &text, std::string &host, int &port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    if (host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string p = text.substr(colon + 1);
    if (p.find_first_not_of("0123456789") != std::string::npos || p.size() > 5)
        return false;
    port = atoi(p.c_str());
    return port <= 65535 && !host.empty();
}
