/*
 * Under one lock, finds a key's bucket in a map and moves the key to the list's front by its
 * stored iterator.
 */
#include "rates.h"

#include <algorithm>

namespace {

const int64_t told_every_ms = 60 * 1000;

}

rate_limit::rate_limit(double per_second, double burst_, size_t keys)
    : per_ms(per_second / 1000), burst(burst_), most(keys)
{
}

rate_limit::verdict rate_limit::take(const std::string &key, int64_t now_ms)
{
    std::lock_guard<std::mutex> hold(lock);
    auto found = buckets.find(key);
    if (found == buckets.end()) {
        if (buckets.size() >= most) {
            buckets.erase(order.back());
            order.pop_back();
        }
        order.push_front(key);
        // Half of INT64_MIN makes the first refusal `over` without overflowing now_ms - told_ms.
        found = buckets.emplace(key, bucket{burst, now_ms, INT64_MIN / 2, order.begin()}).first;
    } else {
        order.splice(order.begin(), order, found->second.order);
    }
    bucket &b = found->second;
    // At 20 a second, 50 ms earn one token.
    b.tokens = std::min(burst, b.tokens + double(now_ms - b.at_ms) * per_ms);
    b.at_ms = now_ms;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return taken;
    }
    // A still_over leaves told_ms alone, so constant refusals are still told once a minute.
    if (now_ms - b.told_ms < told_every_ms)
        return still_over;
    b.told_ms = now_ms;
    return over;
}
