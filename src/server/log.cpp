#include "log.h"

#include <unistd.h>

void log_line(const std::string &text)
{
    // One write a line: the kernel keeps it whole among other threads' lines.
    std::string line = "qz-server: " + text + "\n";
    ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}
