// How fast one client may send the examinees' side messages: a bucket of a burst's worth,
// filled again at a steady rate, for each key (an address; a class's code). A classroom
// behind one address sends about one message an answer from each of its pupils, and a burst
// when their pages come back online; a client that invents sittings by the thousand a second
// is held to the steady rate, and told to come back (429, Retry-After).
#ifndef QZ_SERVER_RATES_H
#define QZ_SERVER_RATES_H

#include <stdint.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

class rate_limit {
public:
    // `per_second` messages a second, `burst` at once, for at most `keys` keys at a time (the
    // one least recently heard from forgotten first, its bucket full again).
    rate_limit(double per_second, double burst, size_t keys);

    // Whether one more message of `key` may be taken at `now_ms` (the monotonic clock): a
    // refusal is `over` at most once a minute for a key, for the log to say it that often.
    enum verdict { taken, over, still_over };
    verdict take(const std::string &key, int64_t now_ms);

private:
    struct bucket {
        double tokens;
        int64_t at_ms;
        int64_t told_ms;   // when a refusal was last `over`
        std::list<std::string>::iterator order;
    };
    const double per_ms, burst;
    const size_t most;
    std::mutex lock;
    std::list<std::string> order;   // most recently heard from first
    std::unordered_map<std::string, bucket> buckets;
};

// Per address, the setting's rate (twenty a second unless set), after a burst of ten times
// as many (a class of thirty pupils each sending six answers at once at the default), for
// ten thousand addresses.
const int message_burst_seconds = 10;
const size_t most_message_addresses = 10000;

#endif
