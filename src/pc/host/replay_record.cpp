// qz_replay's record of the sitting: a JSON document in a new file, written whole after every
// answer and at the end.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "../../sitting/sitting.h"
#include "replay.h"

namespace {

const char *record_path;
sitting record;

// The record as it stands, in the place of the last one: written beside it and renamed, so
// that the file is always a whole document.
void write_record()
{
    std::string temp = std::string(record_path) + ".tmp";
    std::string json = sitting_json(record);
    FILE *f = fopen(temp.c_str(), "wb");
    bool ok = f && fwrite(json.data(), 1, json.size(), f) == json.size();
    ok = f && fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), record_path) != 0) {
        fprintf(stderr, "qz_replay: cannot write the record %s\n", record_path);
        exit(tool_failed);
    }
}

// A record is never written over another: the file must be new.
bool claim_record()
{
    int fd = open(record_path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

}

void record_begin(const char *path, const char *name, const char *group, const char *birth)
{
    record = begin_sitting("qz_replay", utc_now());
    std::string wrong = examinee_problem(name, group, birth, record.start);
    if (!wrong.empty()) {
        fprintf(stderr, "qz_replay: %s\n", wrong.c_str());
        exit(tool_failed);
    }
    record_path = path;
    if (!claim_record()) {
        fprintf(stderr, "qz_replay: cannot make the new record %s\n", record_path);
        exit(tool_failed);
    }
    record.name = name;
    record.group = group;
    record.birth = birth;
    record.items = item_set_identity();
    write_record();
}

void record_answer_given(int16_t item, int16_t option, int64_t ms)
{
    record_answer(record, item, option, ms);
    write_record();
}

void record_end(uint8_t status)
{
    end_sitting(record, outcome_of_status(status), utc_now());
    write_record();
}
