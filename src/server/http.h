// Requests and replies as the routes see them, and the table of routes. A route is a request
// in and a reply out; the route of the parts of records (/api/message) instead completes its
// reply later, from the writer, when the batch that holds its part has committed.
#ifndef QZ_SERVER_HTTP_H
#define QZ_SERVER_HTTP_H

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct request {
    std::string method, path, query, body;
    std::string remote_addr;
    bool tls = false;
    std::string origin;   // the origin configured for the examiner's pages, or ""
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any case), "" when none.
    std::string get_header_value(const std::string &name) const;
    // Parameters of the query string; form_value those of a form's body.
    bool has_param(const std::string &name) const;
    std::string get_param_value(const std::string &name) const;
    std::string form_value(const std::string &name) const;
};

// A reply too large to hold at once sets `more`: after the body, the reply goes on with what
// `more` gives, called on a worker each time the last piece has been sent, until it says
// `last`; false cuts the reply short (the connection closes before its end, so that the
// client knows it is not whole).
using more_of = std::function<bool(std::string &piece, bool &last)>;

struct response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    more_of more;

    void set_header(const std::string &name, const std::string &value);
    void remove_header(const std::string &name);
    void set_content(const std::string &text, const std::string &type);
    void set_content(const char *data, size_t size, const std::string &type);
};

// A route's work: `here` on the thread that read the request (it must not wait for
// anything), `worker` on one of the few threads for work that may block (the database, a
// password's hash).
enum class where { here, worker };

using handler = std::function<void(const request &, response &)>;
using reply_to = std::function<void(response)>;
using deferred = std::function<void(const request &, reply_to)>;

struct route {
    where on;
    handler now;      // or
    deferred later;   // called here; it calls its reply_to once, from any thread
};

struct routes {
    std::map<std::pair<std::string, std::string>, route> table;   // by method and path
    // Called with every request answered (or refused before it was read whole: its path then
    // as far as it is known), its status and its seconds from its head read to its reply.
    std::function<void(const std::string &path, int status, double seconds)> answered;
    // Runs a job that may block on one of the workers, once the connections are made; false,
    // with nothing run, when as many jobs wait as may.
    std::function<bool(std::function<void()>)> work;

    void Get(const std::string &path, handler h, where on = where::here);
    void Post(const std::string &path, handler h, where on = where::here);
    void Post(const std::string &path, deferred d);
};

// The value of a parameter in a query string or a form ("a=1&b=%20x"), decoded.
bool form_field(const std::string &form, const std::string &name, std::string &value);

#endif
