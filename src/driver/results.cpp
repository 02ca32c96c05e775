#include "driver.h"

#include "../pc.h"
#include "../pictures/pictures.h"
#include "../screen/screen.h"

namespace {

// The new result file is written beside the old one and then put in its place, so that a
// failure halfway leaves the earlier result whole.
const char temp_name[] = "qz_reslt.tmp";

// "Не могу записать файл ", in code page 866.
const char cannot_write[] =
    "\x8d\xa5 \xac\xae\xa3\xe3 \xa7\xa0\xaf\xa8\xe1\xa0\xe2\xec \xe4\xa0\xa9\xab ";

const int16_t result_size = 11;

// Whether the file holds exactly the result's bytes. A disk may take a write and lose it at
// the close without a word (a full disk under an emulator, a cache that writes behind), so the
// new result is read back before it takes the place of the earlier one.
bool holds(const char *name, const char *data)
{
    int16_t file = pc_file_open(name);
    if (file < 0)
        return false;
    // One byte more is asked for, so that a longer file shows.
    uint8_t back[result_size + 1];
    int16_t n = pc_file_read(file, back, result_size + 1);
    pc_file_close(file);
    bool same = n == result_size;
    for (int16_t i = 0; same && i < result_size; i++)
        same = back[i] == uint8_t(data[i]);
    return same;
}

[[noreturn]] void fail(int16_t file)
{
    if (file >= 0)
        pc_file_commit(file);
    pc_file_remove(temp_name);
    put_text(cannot_write);
    put_text(result_name);
    put_text("\n");
    pc_exit(status_no_result);
}

}

void write_results(const char *answers)
{
    char record[result_size];
    for (int16_t s = 0; s < series_count; s++) {
        int16_t score = 0;
        for (int16_t j = 0; j < series_items; j++) {
            int16_t i = s * series_items + j;
            if (answers[i] == answer_key[i])
                score++;
        }
        record[2 * s] = score >= 10 ? char('0' + score / 10) : ' ';
        record[2 * s + 1] = char('0' + score % 10);
    }
    record[result_size - 1] = 0;

    int16_t file = pc_file_create(temp_name);
    if (file < 0)
        fail(file);
    if (pc_file_write(file, record, result_size) != 0)
        fail(file);
    if (pc_file_commit(file) != 0 || !holds(temp_name, record))
        fail(-1);
    if (pc_file_replace(temp_name, result_name) != 0)
        fail(-1);
}
