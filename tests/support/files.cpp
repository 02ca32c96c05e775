/*
 * Makes, lists and removes the files that tests work on. A temp_dir creates its folder on
 * construction and hands it to remove_all() on destruction, together with the device number that
 * lets mounted file systems be recognised on the way down. contents() walks a folder through
 * gather() into a map sorted by name, and differences() compares two such maps. Failures to create
 * or write throw, while reading and cleaning up do not.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support.h"

namespace {

std::string new_temp_dir()
{
    char tmpl[] = "/tmp/qz_test_XXXXXX";
    // mkdtemp() makes the folder for its owner alone (0700); the chmod lets a program running as
    // another user enter it.
    if (!mkdtemp(tmpl) || chmod(tmpl, 0755) != 0)
        throw std::runtime_error(std::string("cannot make a folder in /tmp: ") + strerror(errno));
    return tmpl;
}

// Removes a file or a folder with all it holds; false when something stays. A folder on
// another device than `device` is a file system mounted there, unmounted first.
bool remove_all(const std::string &path, dev_t device)
{
    struct stat st;
    // A path that is already missing counts as removed.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    // Unmounting comes before the chmod and the listing, so that both act on the folder underneath
    // the mount.
    if (st.st_dev != device)
        umount2(path.c_str(), MNT_DETACH);
    chmod(path.c_str(), 0700);
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        // The names are collected and the folder closed before anything is deleted, so entries
        // don't change during the listing and no descriptor stays open through the recursion.
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    bool ok = true;
    // The call stands left of && so that one failure does not stop the removal of the remaining
    // entries.
    for (const std::string &name : names)
        ok = remove_all(path + "/" + name, device) && ok;
    return rmdir(path.c_str()) == 0 && ok;
}

void gather(const std::string &folder, const std::string &prefix,
            std::map<std::string, std::string> &found)
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            found[prefix + name] = "(gone)";
        } else if (S_ISREG(st.st_mode)) {
            found[prefix + name] = read_file(path);
        } else if (S_ISDIR(st.st_mode)) {
            // A folder gets an entry of its own, so an empty one still shows: "sub" is "(folder)"
            // and a file in it is "sub/a".
            found[prefix + name] = "(folder)";
            gather(path, prefix + name + "/", found);
        } else if (S_ISLNK(st.st_mode)) {
            found[prefix + name] = "(link)";
        } else {
            found[prefix + name] = "(other)";
        }
    }
    closedir(d);
}

}

temp_dir::temp_dir() : path(new_temp_dir()) {}

temp_dir::~temp_dir()
{
    // The top folder's own device is the reference for everything below it. Failure is only
    // printed, since an exception leaving a destructor would end the test program.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !remove_all(path, st.st_dev))
        fprintf(stderr, "cannot remove %s\n", path.c_str());
}

std::string make_dir(const std::string &path, mode_t mode)
{
    // mkdir() applies the umask to the mode; chmod() does not, so it sets the exact bits.
    if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot make " + path + ": " + strerror(errno));
    return path;
}

bool exists(const std::string &path)
{
    // lstat() does not follow links, so a dangling link exists too.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose() writes out what is still buffered, so its failure is a failed write as well.
    // Testing f first keeps a null pointer from it.
    if (!f || fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    write_file(path, std::string(data.begin(), data.end()));
}

void fill_disk(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path);
    const std::string block(4096, 'f');
    // A short write is still positive, so the loop goes on until a write fails, by which time the
    // last partial block is used up.
    while (write(fd, block.data(), block.size()) > 0)
        ;
    // Saved at once, because close() may change errno.
    int error = errno;
    close(fd);
    if (error != ENOSPC)
        throw std::runtime_error("cannot fill " + folder + ": " + strerror(error));
}

std::map<std::string, std::string> contents(const std::string &folder)
{
    std::map<std::string, std::string> found;
    gather(folder, "", found);
    return found;
}

std::string differences(const std::map<std::string, std::string> &expected,
                        const std::map<std::string, std::string> &found)
{
    auto show = [](const std::map<std::string, std::string> &m, const std::string &name) {
        auto i = m.find(name);
        // Contents are quoted, so a missing file differs from one that holds the text (none).
        return i == m.end() ? std::string("(none)") : '"' + i->second + '"';
    };
    // Only the names of this union matter; insert() leaves entries already there as they are.
    std::map<std::string, std::string> all = expected;
    all.insert(found.begin(), found.end());
    std::string d;
    for (const auto &entry : all)
        if (show(expected, entry.first) != show(found, entry.first))
            d += entry.first + ": expected " + show(expected, entry.first) + ", found " +
                 show(found, entry.first) + "\n";
    return d;
}
