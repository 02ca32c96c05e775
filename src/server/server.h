// The two sides of qz-server's HTTP service: the examinees' pages, which open and feed
// sittings and can do nothing else, and the examiner's pages, behind a password.
#ifndef QZ_SERVER_SERVER_H
#define QZ_SERVER_SERVER_H

#include <stddef.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addresses.h"
#include "audit.h"
#include "http.h"
#include "store.h"

struct context {
    store *db;
    std::string items;   // the identity of the item set in the page the server gives out
    bool tls;            // served over HTTPS: the session cookie is then marked Secure
    std::vector<network> metrics_from;   // the clients that may read /metrics
    std::vector<network> proxies;        // the reverse proxies that name their clients
    int message_rate;                    // the examinees' messages a second from one address
};

// POST /api/message takes one message of a page; GET / gives the page in class mode. The
// reply to a sitting's opening gives the page the sitting's secret ({"ok": true, "secret":
// ...}); each later part carries it in this header. A sitting the examiner lets be resumed
// gets a new secret, which POST /api/resumable gives the first page that asks for it.
void add_examinee_side(routes &http, context &c);
const char *const sitting_secret_header = "X-Sitting-Secret";
// A class's page is /s/CODE; it sends the code with each part in this header.
const char *const class_code_header = "X-Class-Code";

// /examiner/classes: the examiner's class sessions, opened, ended and paced.
void add_classes_side(routes &http, context &c);

// /examiner: sign-in, the live list of sittings, one sitting, the exports.
// /examiner/accounts: the administrator's accounts of examiners.
void add_examiner_side(routes &http, context &c);
void add_accounts_side(routes &http, context &c);

// /examiner/audit: the administrator's view and download of the audit log.
void add_audit_side(routes &http, context &c);

// The one call that writes a row of the audit log for a request: the account that acted (""
// for none), what it did, to which sittings, and its detail (never an examinee's name); the
// address is the request's client (peer). False when it could not be written: then what it
// records is not to be done, or is answered as failed. `id`, when given, gets the row's id,
// for store_audit_more.
bool audit(context &c, const request &req, const std::string &account, act what,
           const std::vector<std::string> &sittings = {}, const std::string &detail = "",
           std::string *id = nullptr);

// The row of the audit log of what a session is shown over and over (the live list, asked for
// every second; the analysis, its reports and their files): one row for the session, what
// and `detail` (the range shown, the day), written when first shown, which then names every
// sitting in `sittings` the session was ever shown under it. A poll that shows no sitting the
// row does not name writes nothing. False when it could not be written: then nothing is to be
// shown.
bool audit_shown(context &c, const request &req, const session &s, act what,
                 const std::string &detail, const std::vector<std::string> &sittings);
// The deletion of one sitting or of every sitting of an examinee, an examinee's export, and
// the administrator's keeping period.
void add_lifecycle_side(routes &http, context &c);

// Deletes the sittings older than the keeping period, when one is set, with a line in the
// log and a row in the audit log; false when the database failed.
bool purge_old(store &db);

// Runs purge_old at its start and every day after on a thread of its own, until destroyed.
class purger {
public:
    explicit purger(store &db);
    ~purger();

private:
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

// /healthz, /readyz and /metrics; and the counting and timing of every request.
void add_operations_side(routes &http, context &c);

// /examiner/analysis: the analysis of the sittings kept, its reports and norm tables.
void add_analysis_side(routes &http, context &c);

// A route of the examiner's pages, and whom it is for: any account, or an administrator.
// Every one is added through add_examiner_routes, which makes the one check of them all
// before its work runs, on a worker: a session of an account that is not disabled, of the
// role the route needs; and for a route that changes anything (a POST), a form from a page
// of this server that carries the session's form token. A request turned away is answered
// there: a script's (`data`) with 401 or 403 and JSON, a page's with a redirect to the
// sign-in.
enum class need { account, administrator };

struct examiner_route {
    const char *path;
    need for_whom;
    bool data;      // a script's request
    bool changes;   // a POST, which changes something
    std::function<void(const request &, response &, const session &)> work;
};

void add_examiner_routes(routes &http, context &c, const std::vector<examiner_route> &list);

// A page of the examiner's with its marks filled for the session: its form token, the
// account's name and role, and a message of the server's, shown as text.
void examiner_page(response &res, const char *name, const session &s,
                   const std::string &message = "");

// The answer to a request when the database cannot be read or written: 503, to try again.
void database_unavailable(response &res);

// A file built into the server: a page of the examiner's, its script or style, the class
// page. Null when there is none of that name.
struct asset {
    const char *name;
    const char *type;
    const char *data;
    size_t size;
};
const asset *find_asset(const std::string &name);

// Sends a built-in file; 404 when there is none.
void send_asset(response &res, const std::string &name);

// The address of the client a request came from: the connection's peer, or, when that is
// one of the trusted proxies, the address the proxy put last in X-Forwarded-For (X-Real-IP
// when there is none). For the log and the metrics' allow-list; never what the request
// carries beside it.
std::string peer(const context &c, const request &req);

// Whether the client reached the server over HTTPS: the server's own, or a trusted proxy's
// that says so in X-Forwarded-Proto.
bool over_https(const context &c, const request &req);

#endif
