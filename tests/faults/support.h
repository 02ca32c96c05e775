// What the fault tests share: a scratch folder per case, the item pictures, runs of the replay
// driver under a timeout, and the scores a result file must hold.
#ifndef QZ_FAULTS_SUPPORT_H
#define QZ_FAULTS_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "test_front.h"

// A fresh folder under /tmp, open to every user, removed with all it holds (after unmounting
// what was mounted in it). `work` is the program's current folder; the key file, the output
// and the files "elsewhere" lie beside it in `root`.
struct scratch {
    scratch();
    ~scratch();
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    std::string root;
    std::string work;
};

struct run_options {
    bool unprivileged = false;     // as user nobody when the test runs as root
    std::string fault;             // QZ_FAULT for qz_replay_faults; empty: plain qz_replay
};

struct outcome {
    int status;                    // the exit status, 128 + the signal that ended it, 124 on timeout
    std::string out;               // standard output
    std::string err;               // standard error, and the shell's word on a killed program
};

// Runs the test in s.work with the key codes `keys`, with a timeout of 30 seconds.
outcome run_qz(const scratch &s, const std::string &keys, const run_options &options = {});

// Sixty small item pictures, A1.CUT to E12.CUT.
void put_items(const std::string &folder);

// `count` Enters: every item answered with option 1.
std::string enters(int count = 60);

// The result file that `answers` (sixty digits) earn: five scores as "%2d" and a 0 byte.
std::string result_for(const std::string &answers);

// A result file of an earlier run, unlike any that `enters()` earns.
extern const std::string earlier_result;

// What a folder holds, name by name and down into its folders ("sub/name"): a file's bytes,
// or the kind of anything else.
std::map<std::string, std::string> contents(const std::string &folder);

// The names whose contents differ between two such listings, one a line, "" when none do.
std::string differences(const std::map<std::string, std::string> &expected,
                        const std::map<std::string, std::string> &found);

// The messages of the host build, in UTF-8 as they reach the terminal.
extern const std::string cannot_write_message;
std::string cannot_open_message(const std::string &name);

#endif
