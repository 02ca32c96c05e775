// qz-server: gives a class the test in their browsers and stores every sitting as it goes,
// in SQLite (a file in the folder it is started in) or PostgreSQL.
//
//   qz-server [--config FILE] [--listen ADDRESS:PORT] [--database URL] ...
//   qz-server --add-user NAME [--admin] | --backup FILE | --restore FILE | --copy-to URL
//   qz-server --help | --version
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "addresses.h"
#include "backup.h"
#include "connections.h"
#include "log.h"
#include "names.h"
#include "options.h"
#include "page_items.h"
#include "secrets.h"
#include "server.h"

namespace {

// Exit statuses.
const int status_ok = 0;
const int status_account = 1;    // --add-user: no account added
const int status_usage = 2;
const int status_listen = 3;     // the address cannot be listened on
const int status_database = 4;   // the database cannot be opened, created or migrated
const int status_tls = 5;        // the certificate or key cannot be used
const int status_copy = 6;       // a backup or a copy cannot be made or read

int add_user(const options &o)
{
    account a;
    a.is = o.admin ? role::administrator : role::examiner;
    name_fault f = normal_name(o.add_user, max_account_name, a.name);
    if (f != name_fault::none) {
        fprintf(stderr, "qz-server: %s; no account added\n", name_fault_english(f));
        return status_account;
    }
    std::string error;
    store_ptr db = store_open(o.database, error);
    if (!db) {
        fprintf(stderr, "qz-server: cannot use the database (%s): %s\n",
                store_description(o.database).c_str(), error.c_str());
        return status_database;
    }
    std::string hash;
    bool found = false;
    account there;
    if (!store_account(*db, a.name, there, hash, found)) {
        fprintf(stderr, "qz-server: the database cannot be read\n");
        return status_database;
    }
    if (found) {
        fprintf(stderr, "qz-server: there is an account named %s already; add another (an "
                        "administrator may give an examiner a new password in the pages)\n",
                a.name.c_str());
        return status_account;
    }
    std::string password;
    if (!read_new_password(a.name, password, error)) {
        fprintf(stderr, "qz-server: %s; no account added\n", error.c_str());
        return status_account;
    }
    hash = password_hash(password);
    std::fill(password.begin(), password.end(), '\0');
    bool added = false;
    bool ok = !hash.empty() && store_add_account(*db, a, hash, added);
    db.reset();
    if (!ok || !added) {
        fprintf(stderr, "qz-server: the account could not be stored\n");
        return status_database;
    }
    fprintf(stderr, "qz-server: added the %s %s (%s)\n", role_name(a.is), a.name.c_str(),
            store_description(o.database).c_str());
    return status_ok;
}

// --backup FILE and --restore FILE, of an SQLite database.
int backup(const options &o)
{
    bool restoring = !o.restore.empty();
    if (is_postgres(o.database)) {
        fprintf(stderr, "qz-server: --backup and --restore are for SQLite; PostgreSQL's are "
                        "pg_dump and pg_restore (qz-server(8))\n");
        return status_usage;
    }
    std::string path = sqlite_path(o.database), summary, error;
    bool ok = restoring ? restore_sqlite(path, o.restore, summary, error)
                        : backup_sqlite(path, o.backup, summary, error);
    if (!ok) {
        fprintf(stderr, "qz-server: %s %s: %s\n", restoring ? "cannot restore" : "cannot back up",
                store_description(o.database).c_str(), error.c_str());
        return status_copy;
    }
    if (restoring)
        fprintf(stderr, "qz-server: restored %s from %s: %s\n",
                store_description(o.database).c_str(), o.restore.c_str(), summary.c_str());
    else
        fprintf(stderr, "qz-server: backed up %s to %s: %s\n",
                store_description(o.database).c_str(), o.backup.c_str(), summary.c_str());
    return status_ok;
}

// --copy-to URL: the database into another, each row once however often it runs.
int copy_to(const options &o)
{
    std::string error;
    if (o.copy_to == o.database) {
        fprintf(stderr, "qz-server: --copy-to names the database it copies from\n");
        return status_usage;
    }
    store_ptr from = store_open(o.database, error);
    store_ptr to = from ? store_open(o.copy_to, error) : nullptr;
    if (!to) {
        fprintf(stderr, "qz-server: cannot use the database (%s): %s\n",
                store_description(from ? o.copy_to : o.database).c_str(), error.c_str());
        return status_database;
    }
    renaming as;
    for (const auto &[old, renamed] : o.renames) {
        std::string a, b;
        if (normal_name(old, max_account_name, a) != name_fault::none ||
            normal_name(renamed, max_account_name, b) != name_fault::none ||
            !as.insert({a, b}).second) {
            fprintf(stderr, "qz-server: --rename %s %s: %s\n", old.c_str(), renamed.c_str(),
                    as.count(a) ? "that account is renamed twice" : "not an account's name");
            return status_usage;
        }
    }
    std::vector<copied> report;
    bool ok = store_copy(*from, *to, as, report, error);
    std::string told;
    copied sittings, answers;
    for (const copied &c : report)
        if (c.what == "sittings")
            sittings = c;
        else if (c.what == "answers")
            answers = c;
        else
            told += "; " + c.what + ": " + std::to_string(c.added) + " of " +
                    std::to_string(c.read) + " new";
    if (!ok) {
        fprintf(stderr, "qz-server: cannot copy %s to %s: %s%s\n",
                store_description(o.database).c_str(), store_description(o.copy_to).c_str(),
                error.c_str(), told.c_str());
        return status_copy;
    }
    fprintf(stderr, "qz-server: copied %lld sittings from %s to %s: %lld sittings and %lld "
                    "answers new there, the rest there already%s\n",
            (long long)sittings.read, store_description(o.database).c_str(),
            store_description(o.copy_to).c_str(), (long long)sittings.added,
            (long long)answers.added, told.c_str());
    return status_ok;
}

// Whether the certificate and key can be read; status_ok, or why not.
int check_tls_files(const options &o)
{
    for (const std::string &f : {o.cert, o.key})
        if (FILE *test = f.empty() ? nullptr : fopen(f.c_str(), "rb"))
            fclose(test);
        else if (!f.empty()) {
            log_line("cannot read " + f + ": " + strerror(errno));
            return status_tls;
        }
    return status_ok;
}

// SIGTERM and SIGINT, blocked in every thread, for the one that stops the server to take.
sigset_t block_stops()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stops;
}

// The address (read_options has checked it), the certificate, the Host names and the origin
// taken, and the proxies' addresses, which have no cap of their own.
serving_options serving(const options &o, const std::vector<network> &proxies)
{
    serving_options so;
    split_address(o.listen, so.host, so.port);
    so.cert = o.cert;
    so.key = o.key;
    for (size_t at = 0; at < o.host.size();) {
        size_t end = o.host.find_first_of(" ,", at);
        if (end == std::string::npos)
            end = o.host.size();
        if (end > at)
            so.names.push_back(o.host.substr(at, end - at));
        at = end + 1;
    }
    so.origin = o.origin;
    so.uncapped = [proxies](const std::string &a) { return within(proxies, a); };
    return so;
}

// The address bound (port 0 takes a free one, which `so` then holds); status_ok, or why not.
int bind_http(serving_options &so, routes &table, const options &o, listener_ptr &l)
{
    std::string error, what;
    l = listen_on(so, table, error, what);
    if (l)
        return status_ok;
    if (what == "tls") {
        log_line(error);
        return status_tls;
    }
    log_line("cannot listen on " + o.listen + ": " + error);
    return status_listen;
}

// What the requests are served with: the store, the item set of the class page the server
// gives out (which every sitting must be of), and the networks the settings trust.
context serving_context(store &db, const options &o)
{
    const asset *page = find_asset("class.html");
    context c = {&db, page_item_set(std::string(page->data, page->size)), !o.cert.empty(),
                 {}, {}, atoi(o.message_rate.c_str())};
    if (c.items.empty())
        log_line("the class page carries no whole item set: every sitting will be refused");
    read_networks(o.metrics_from, c.metrics_from);
    read_networks(o.trusted_proxy, c.proxies);
    return c;
}

void add_routes(routes &table, context &c)
{
    add_examinee_side(table, c);
    add_examiner_side(table, c);
    add_accounts_side(table, c);
    add_classes_side(table, c);
    add_lifecycle_side(table, c);
    add_audit_side(table, c);
    add_operations_side(table, c);
    add_analysis_side(table, c);
}

void log_start(const options &o, const serving_options &so, store &db)
{
    std::string address = so.host.find(':') == std::string::npos ? so.host : "[" + so.host + "]";
    log_line(std::string("version ") + QZ_VERSION + ", listening on " +
             (o.cert.empty() ? "http://" : "https://") + address + ":" +
             std::to_string(so.port) + "/ (the examiner's pages at /examiner/), database " +
             store_description(o.database) + ", descriptors " +
             std::to_string(so.descriptors) + ", connections at most " +
             std::to_string(so.connections));
    int64_t accounts = 0;
    if (store_account_count(db, accounts) && accounts == 0)
        log_line("there is no account: the examiner's pages stay closed until "
                 "qz-server --add-user NAME --admin adds an administrator");
}

// Serves until SIGTERM or SIGINT, which a thread of its own waits for; then every connection
// ends at once, slow ones too.
void serve_until_signalled(listener &l, const sigset_t &stops)
{
    std::atomic<bool> serving_ended(false);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        if (!serving_ended)
            log_line(std::string("stopping (") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
        stop(l);
    });
    serve_until_stopped(l);
    serving_ended = true;
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
}

int serve(const options &o)
{
    if (int status = check_tls_files(o))
        return status;
    sigset_t stops = block_stops();
    std::vector<network> proxies;
    read_networks(o.trusted_proxy, proxies);
    serving_options so = serving(o, proxies);
    routes table;
    listener_ptr l;
    if (int status = bind_http(so, table, o, l))
        return status;
    std::string error;
    store_ptr db = store_open(o.database, error);
    if (!db) {
        log_line("cannot use the database (" + store_description(o.database) + "): " + error);
        return status_database;
    }
    context c = serving_context(*db, o);
    add_routes(table, c);
    log_start(o, so, *db);
    purger keeping(*db);
    serve_until_signalled(*l, stops);
    // Every connection has ended; each answer acknowledged is committed, and what is queued
    // is committed now, its replies going nowhere.
    db.reset();
    l.reset();
    log_line("stopped");
    return status_ok;
}

}

int main(int argc, char **argv)
{
    // Every file the server makes (the database, its log and shared memory, a backup, a
    // copy) is its user's alone, whatever the umask it was started with.
    umask(S_IRWXG | S_IRWXO);
    options o;
    bool done;
    std::string wrong = read_options(argc, argv, o, done);
    if (!wrong.empty()) {
        fprintf(stderr, "qz-server: %s\n%s", wrong.c_str(), usage);
        return status_usage;
    }
    if (done)
        return status_ok;
    if (!secrets_start()) {
        fprintf(stderr, "qz-server: no source of random numbers\n");
        return status_database;
    }
    if (!o.backup.empty() || !o.restore.empty())
        return backup(o);
    if (!o.copy_to.empty())
        return copy_to(o);
    return !o.add_user.empty() ? add_user(o) : serve(o);
}
