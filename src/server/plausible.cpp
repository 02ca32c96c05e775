#include "plausible.h"

#include "../sitting/sitting.h"

std::string implausible(const part &p, int64_t now)
{
    const sitting &s = p.s;
    if (s.start > now + clock_ahead_ms)
        return "the sitting begins later than the server's clock says it is";
    if (p.from == 0 && s.start < now - opening_late_ms)
        return "the sitting began too long before the server heard of it";
    if (s.end > now + clock_ahead_ms)
        return "the sitting ends later than the server's clock says it is";
    int64_t took = 0;
    for (int16_t i = p.from; i < s.answered; i++) {
        // The class page takes no Enter sooner than this after an item is shown.
        if (s.ms[i] < least_answer_ms)
            return "an answer came faster than a person can give one";
        took += s.ms[i];
    }
    // The answers of the part, one after another, fit between the start and the end, or the
    // server's time now while the sitting runs.
    if (took > (s.end ? s.end : now + clock_ahead_ms) - s.start)
        return "the answers took longer than the sitting has lasted";
    if ((s.how == sitting_outcome::done || s.how == sitting_outcome::no_result) &&
        s.answered != item_count)
        return "the outcome needs all the answers";
    return "";
}
