// qz_sittings: the CSV table of records of sittings, for a spreadsheet.
//
//   qz_sittings RECORD... > sittings.csv
//
// Each RECORD file holds one record (as qz_replay -r writes it) or a JSON array of them (as the
// page downloads them all). Every record is checked whole first; when one is not a record of
// ours, the file and what is wrong are told on the standard error (never who sat), nothing
// is written and the status is 1.
#include <stdio.h>

#include "records.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: qz_sittings RECORD... > sittings.csv\n");
        return 2;
    }
    std::vector<sitting> records;
    if (!read_records("qz_sittings", std::vector<std::string>(argv + 1, argv + argc), records))
        return 1;
    std::string csv = sittings_csv(records);
    fwrite(csv.data(), 1, csv.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
