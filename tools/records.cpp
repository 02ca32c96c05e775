/*
 * Reads each file whole into memory and passes its text to the JSON parser with the caller's one
 * vector, stopping at the first failure.
 */
#include "records.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

bool read_records(const char *program, const std::vector<std::string> &files,
                  std::vector<sitting> &records)
{
    for (const std::string &path : files) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        if (!f) {
            fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
            return false;
        }
        // An empty string means success; other text is the reason printed.
        std::string wrong = sittings_from_json(text.str(), records);
        if (!wrong.empty()) {
            fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), wrong.c_str());
            return false;
        }
    }
    // An empty file list also ends here, with records untouched.
    return true;
}
