// qz_sittings: the CSV table of records of sittings, for a spreadsheet.
//
//   qz_sittings RECORD... > sittings.csv
//
// Each RECORD file holds one record (as qz_replay -r writes it) or a JSON array of them (as the
// page downloads them all). Every record is checked whole first; when one is not a record of
// ours, the file and what is wrong are told on the standard error (never who sat), nothing
// is written and the status is 1.
#include <stdio.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "sitting/sitting.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: qz_sittings RECORD... > sittings.csv\n");
        return 2;
    }
    std::vector<sitting> records;
    for (int i = 1; i < argc; i++) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        if (!f) {
            fprintf(stderr, "qz_sittings: cannot read %s\n", argv[i]);
            return 1;
        }
        std::string wrong = sittings_from_json(text.str(), records);
        if (!wrong.empty()) {
            fprintf(stderr, "qz_sittings: %s: %s\n", argv[i], wrong.c_str());
            return 1;
        }
    }
    std::string csv = sittings_csv(records);
    fwrite(csv.data(), 1, csv.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
