// Record files for the command-line tools: each holds one record or a JSON array of them.
#ifndef QZ_TOOLS_RECORDS_H
#define QZ_TOOLS_RECORDS_H

#include <string>
#include <vector>

#include "sitting/sitting.h"

// Reads and checks every record of the files; on the first file that cannot be read or is
// not records of ours, tells `program: FILE: what` on the standard error (never who sat) and
// returns false.
bool read_records(const char *program, const std::vector<std::string> &files,
                  std::vector<sitting> &records);

#endif
