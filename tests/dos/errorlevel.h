// DOSBox's shell keeps no exit status for the tests to read, so a batch keeps it in files.
#ifndef QZ_ERRORLEVEL_H
#define QZ_ERRORLEVEL_H

#include <string>

#include "../test_front.h"

// The highest errorlevel told apart: 8 stands for 8 or more.
const int max_level = 8;

// Batch lines that keep the status of the program run just before them: errorlevel n leaves a
// file PREFIXn.TXT holding n, in the DOS folder `where` ("" for the current one, else ending
// in a backslash). The shell opens the redirection of an "if" line even when its condition
// fails, which leaves an empty file; so the status is the number of files that are not empty.
inline std::string level_lines(const std::string &prefix, const std::string &where = "")
{
    std::string s;
    for (int n = 1; n <= max_level; n++)
        s += "if errorlevel " + std::to_string(n) + " echo " + std::to_string(n) + " > " +
             where + prefix + std::to_string(n) + ".TXT\n";
    return s;
}

// The status kept by level_lines, read from the host folder that holds the files.
inline int level(const std::string &folder, const std::string &prefix)
{
    int n = 0;
    while (n < max_level && read_file(folder + "/" + prefix + std::to_string(n + 1) + ".TXT") != "")
        n++;
    return n;
}

#endif
