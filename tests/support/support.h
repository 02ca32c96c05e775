// What the tests share: temporary folders and files, runs of the programs under test with a
// time limit, the key presses as code strings, the scores a result file holds, the program's
// texts, and small item pictures.
#ifndef QZ_TEST_SUPPORT_H
#define QZ_TEST_SUPPORT_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qz.h"

// Files and folders (files.cpp). What cannot be made or written throws std::runtime_error.

// A new empty folder under /tmp, readable by every user, removed with all it holds when the
// object goes: folders in it that a test left read-only or unreadable are opened up first, and
// a file system mounted in it is unmounted.
struct temp_dir {
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string path;
};

// Makes a folder with exactly this mode, and returns its path.
std::string make_dir(const std::string &path, mode_t mode = 0755);
bool exists(const std::string &path);
// The whole content of a file; "" when it cannot be read.
std::string read_file(const std::string &path);
// Writes a file whole, in the place of any file of that name.
void write_file(const std::string &path, const std::string &data);
void write_file(const std::string &path, const std::vector<uint8_t> &data);
// Fills the file system that holds `folder` with a file `name` in it, to the last byte.
void fill_disk(const std::string &folder, const std::string &name = "filler");

// What a folder holds, name by name and down into its folders ("sub/name"): a file's bytes,
// or the kind of anything else.
std::map<std::string, std::string> contents(const std::string &folder);
// The names whose contents differ between two such listings, one a line, "" when none do.
std::string differences(const std::map<std::string, std::string> &expected,
                        const std::map<std::string, std::string> &found);

// Programs under test (run.cpp).

struct run_options {
    run_options(const std::string &where = "") : folder(where) {}
    std::string folder;                 // the current folder; "" keeps the test's own
    std::vector<std::string> env;       // NAME=VALUE, in the place of the test's own
    bool unprivileged = false;          // as user nobody, when the test runs as root
    int seconds = 30;                   // the time limit
};

struct outcome {
    int status;        // the exit status, 128 + the signal that ended it, 124 at the time limit
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs a program (found on PATH when the name has no slash) with no standard input, and kills
// it with all it started when the time limit is reached.
outcome run(const std::vector<std::string> &args, const run_options &options = {});

struct replay_options {
    replay_options(bool as_nobody = false, const std::string &plan = "")
        : unprivileged(as_nobody), fault(plan) {}
    bool unprivileged;                  // as user nobody, when the test runs as root
    std::string fault;                  // QZ_FAULT, for the fault build of qz_replay; "": none
    int mode = -1;                      // the emulated PC's video mode at the start (-m); -1: 3
    std::string snapshots;              // a folder for the snapshots at each key; "": none
};

// Runs the test in `folder` through qz_replay (the fault build when a fault is given), with
// `keys` as the key codes, within 30 seconds.
outcome run_replay(const std::string &folder, const std::string &keys,
                   const replay_options &options = {});

// The test as the tests see it (facts.cpp).

// Key presses as the codes DOS delivers for them.
extern const std::string enter, esc, up, down, left, right;
// `count` Enters: every item answered with option 1.
std::string enters(int count = item_count);

// The result file that `answers` (sixty digits, item by item) earn: five scores as "%2d" and
// a 0 byte.
std::string result_for(const std::string &answers);
// A result file of an earlier run, unlike any that enters() earns.
extern const std::string earlier_result;

// The program's texts as a reader sees them, in UTF-8 and without a line end.
extern const std::string cannot_write_text;             // the result file cannot be written
std::string cannot_open_text(const std::string &name);  // an item picture cannot be opened
extern const std::string mono_text;                     // the display cannot show graphics
extern const std::string hint_text;                     // the two hint lines, "\n" between
// A UTF-8 text in code page 866, as the program keeps its texts.
std::string cp866(const std::string &utf8);

// Writes the sixty item pictures A1.CUT to E12.CUT into a folder: item i as picture(i), each
// row of `width` values, `height` rows.
void put_items(const std::string &folder, const std::function<std::vector<uint8_t>(int)> &picture,
               int width, int height);
// Sixty small pictures alike: four ink pixels in the top-left corner.
void put_items(const std::string &folder);

// The colour numbers of pixel (x, y) and of a text cell (col, row) of a frame buffer as
// qz_replay writes it (16 KB, interleaved): the cell as 8 rows of 8, "." for colour 0 and the
// digit for the others. glyph(code) is what a cell showing that code page 866 character in
// colour 3 holds.
uint8_t pixel(const std::string &video, int x, int y);
std::string cell(const std::string &video, int col, int row);
std::string glyph(uint8_t code);

#endif
