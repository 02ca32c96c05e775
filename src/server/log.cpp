#include "log.h"

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>

#include "limits.h"

void log_line(const std::string &text)
{
    // One write a line: the kernel keeps it whole among other threads' lines.
    std::string line = "qz-server: " + text + "\n";
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}

namespace {

struct kind_state {
    int64_t second = 0;   // of the steady clock, the lines counted are of
    int lines = 0;
    long left_out = 0;
};

std::mutex kinds_lock;
std::map<std::string, kind_state> kinds;   // a few kinds, named by the callers' literals

}

void log_limited(const char *kind, const std::string &text)
{
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    long left_out = 0;
    {
        std::lock_guard<std::mutex> hold(kinds_lock);
        kind_state &k = kinds[kind];
        if (k.second != now) {
            k.second = now;
            k.lines = 0;
        }
        if (++k.lines > log_lines_per_second) {
            k.left_out++;
            return;
        }
        left_out = k.left_out;
        k.left_out = 0;
    }
    log_line(left_out ? text + " (and " + std::to_string(left_out) + " more like it not logged)"
                      : text);
}
