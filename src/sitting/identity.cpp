// The identity of an item set: which sixty pictures a sitting was given with.
#include "sitting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../pictures/pictures.h"
#include "sha256.h"

namespace {

std::string hex(const uint8_t *bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < count; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// The SHA-256 of a regular file as hex, "" when it cannot be read. A FIFO or a device of
// that name is not read, so that it cannot hang the start of a sitting.
std::string file_digest(const char *name)
{
    int fd = open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return "";
    struct stat st;
    std::string digest;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        sha256 s;
        sha256_start(s);
        uint8_t buffer[8192];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            sha256_add(s, buffer, size_t(n));
        if (n == 0) {
            uint8_t d[32];
            sha256_finish(s, d);
            digest = hex(d, sizeof d);
        }
    }
    close(fd);
    return digest;
}

// The identity from each item's digest, `digest(item, file name)`, "" when one is missing.
template <typename digest_of>
std::string identity(digest_of digest)
{
    sha256 set;
    sha256_start(set);
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        item_file_name(i, name);
        std::string d = digest(i, name);
        if (d.empty())
            return "";
        std::string line = d + "  " + name + "\n";
        sha256_add(set, line.data(), line.size());
    }
    uint8_t d[32];
    sha256_finish(set, d);
    return hex(d, sizeof d);
}

}

std::string item_set_identity()
{
    return identity([](int16_t, const char *name) { return file_digest(name); });
}

std::string item_set_identity(const std::vector<std::string> &pictures)
{
    if (pictures.size() != size_t(item_count))
        return "";
    return identity([&](int16_t item, const char *) {
        sha256 s;
        sha256_start(s);
        sha256_add(s, pictures[size_t(item)].data(), pictures[size_t(item)].size());
        uint8_t d[32];
        sha256_finish(s, d);
        return hex(d, sizeof d);
    });
}
