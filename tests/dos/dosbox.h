// What the DOS suites share: DOSBox runs, the statuses its batches keep, and what QZ.COM writes
// to a redirected output.
#ifndef QZ_DOSBOX_H
#define QZ_DOSBOX_H

#include <string>

// Runs DOSBox headless, within 120 seconds, on a configuration for the machine (cga,
// hercules ...) whose autoexec batch is `batch` and then exit. Its configuration, log and home
// folder are in `folder`. As nobody when `unprivileged` and the tests run as root. Returns ""
// when DOSBox ended well, else what went wrong and its output.
std::string run_dosbox(const std::string &folder, const std::string &machine,
                       const std::string &batch, bool unprivileged = false);

// DOSBox's shell keeps no exit status for the tests to read, so a batch keeps it in files.
// The highest errorlevel told apart: 8 stands for 8 or more.
const int max_level = 8;

// Batch lines that keep the status of the program run just before them: errorlevel n leaves a
// file PREFIXn.TXT holding n, in the DOS folder `where` ("" for the current one, else ending
// in a backslash). The shell opens the redirection of an "if" line even when its condition
// fails, which leaves an empty file; so the status is the number of files that are not empty.
std::string level_lines(const std::string &prefix, const std::string &where = "");

// The status kept by level_lines, read from the host folder that holds the files.
int level(const std::string &folder, const std::string &prefix);

// What QZ.COM writes to a redirected output, in code page 866 with CR LF line ends: for each
// of the first `items` items its label and the hint lines; a message.
std::string dos_item_texts(int items);
std::string dos_text(const std::string &utf8);

#endif
