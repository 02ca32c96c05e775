/*
 * Gives each fault case a folder of its own, fills it with items, runs the replay driver there
 * through the shell, and compares folder listings. A scratch must outlive the runs made in it,
 * since its destructor unmounts and deletes everything. A typical case takes contents before a run
 * and again after it, and passes both to differences.
 */
#include "support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "cut/cut.h"
#include "driver/driver.h"
#include "pictures/pictures.h"

// Five scores of two characters each: 12, 9, 10, 7 and 0. The zero byte is added as a character
// because a string built from a literal stops at the first zero.
const std::string earlier_result = std::string("12 910 7 0") + '\0';
const std::string cannot_write_message = "Не могу записать файл qz_reslt.dat\n";

std::string cannot_open_message(const std::string &name)
{
    return "Не могу открыть файл " + name + "\n";
}

scratch::scratch() : root(make_temp_dir()), work(root + "/work")
{
    // Throwing here means the destructor never runs, so no removal is tried with an empty path.
    if (root.empty())
        throw std::runtime_error("cannot make a scratch folder");
    // Open to all, so that a case can run the program as an unprivileged user.
    chmod(root.c_str(), 0755);
    mkdir(work.c_str(), 0777);
    // The umask can take bits from the mode given to mkdir, so the mode is set again.
    chmod(work.c_str(), 0777);
}

scratch::~scratch()
{
    // This must come before the removal, because a mount point cannot be deleted. The lazy detach
    // works even while the mount is busy, and its result is ignored since most cases may have
    // nothing mounted.
    umount2(work.c_str(), MNT_DETACH);
    // A case may have left the folder read-only or unreadable; take it back first.
    std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", root.c_str());
}

outcome run_qz(const scratch &s, const std::string &keys, const run_options &options)
{
    std::string keys_path = s.root + "/keys.bin";
    std::string out_path = s.root + "/out.txt";
    std::string err_path = s.root + "/err.txt";
    write_file(keys_path, keys);
    chmod(keys_path.c_str(), 0644);

    std::string command = "(cd '" + s.work + "' && ";
    // The assignment stands before "timeout", so it enters the environment that the driver
    // inherits.
    if (!options.fault.empty())
        command += "QZ_FAULT=" + options.fault + " ";
    // After 30 seconds the program gets a TERM signal, and 5 seconds later a KILL if it is still
    // there.
    command += "timeout -k 5 30 ";
    if (options.unprivileged && geteuid() == 0)
        command += "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    command += options.fault.empty() ? QZ_REPLAY : QZ_REPLAY_FAULTS;
    // Standard error is redirected outside the parentheses, so the subshell's own messages are
    // caught as well as the program's.
    command += " '" + keys_path + "' > '" + out_path + "') 2> '" + err_path + "'";
    int w = system(command.c_str());
    // The shell reports a program ended by a signal as 128 + the signal.
    return {WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w), read_file(out_path),
            read_file(err_path)};
}

void put_items(const std::string &folder)
{
    // Four ink pixels in the top-left corner, the same for every item.
    const std::vector<uint8_t> values = {1, 0, 1, 0, 0, 1, 0, 1};
    const std::vector<uint8_t> picture = cut_picture(values, 4, 2);
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        if (!write_bytes(folder + "/" + item_file_name(i, name), picture))
            throw std::runtime_error("cannot write the items");
    }
}

std::string enters(int count)
{
    return std::string(size_t(count), '\r');
}

std::string result_for(const std::string &answers)
{
    std::string r;
    for (int s = 0; s < 5; s++) {
        int score = 0;
        // Each match adds 1. Digit 12 * s + j belongs to item j of series s, and at() throws if
        // there are fewer than sixty answers.
        for (int j = 0; j < 12; j++)
            score += answers.at(size_t(12 * s + j)) == answer_key[12 * s + j];
        char two[12];
        snprintf(two, sizeof two, "%2d", score);
        r += two;
    }
    return r + '\0';
}


namespace {

void gather(const std::string &folder, const std::string &prefix,
            std::map<std::string, std::string> &found)
{
    // A folder that cannot be opened adds no entries; when it is a subfolder, its own "(folder)"
    // entry is already there.
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link is listed as such and a link to a parent folder
        // cannot cause endless recursion.
        if (lstat(path.c_str(), &st) != 0) {
            found[prefix + name] = "(gone)";
        } else if (S_ISREG(st.st_mode)) {
            found[prefix + name] = read_file(path);
        } else if (S_ISDIR(st.st_mode)) {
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

std::map<std::string, std::string> contents(const std::string &folder)
{
    std::map<std::string, std::string> found;
    gather(folder, "", found);
    return found;
}

std::string differences(const std::map<std::string, std::string> &expected,
                        const std::map<std::string, std::string> &found)
{
    // File contents are shown in quotes, so a file holding the text (none) still differs from a
    // missing file.
    auto show = [](const std::map<std::string, std::string> &m, const std::string &name) {
        auto i = m.find(name);
        return i == m.end() ? std::string("(none)") : '"' + i->second + '"';
    };
    std::map<std::string, std::string> all = expected;
    // insert keeps the entries already there, which makes this the union of names; the values come
    // from show, not from here.
    all.insert(found.begin(), found.end());
    std::string d;
    for (const auto &entry : all)
        if (show(expected, entry.first) != show(found, entry.first))
            d += entry.first + ": expected " + show(expected, entry.first) + ", found " +
                 show(found, entry.first) + "\n";
    return d;
}
