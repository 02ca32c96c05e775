#include "driver.h"

#include "../answers/answers.h"
#include "../pc.h"
#include "../pictures/pictures.h"
#include "../screen/screen.h"

namespace {

const uint8_t text_mode = 3;       // 80 x 25 colour text
const uint8_t blink_bit = 0x80;
const int16_t hint_row = 23;       // 0-based: the hints take rows 24 and 25

// The texts are in code page 866; each comment gives the text as it reads.
// "Не могу открыть файл "
const char cannot_open[] =
    "\x8d\xa5 \xac\xae\xa3\xe3 \xae\xe2\xaa\xe0\xeb\xe2\xec \xe4\xa0\xa9\xab ";

// "↑↓→←-управление курсором, ENTER-выбор": the four arrows are the single bytes 18h to 1Bh.
const char hint_keys[] =
    "\x18\x19\x1a\x1b-\xe3\xaf\xe0\xa0\xa2\xab\xa5\xad\xa8\xa5 \xaa\xe3\xe0\xe1\xae\xe0\xae\xac, "
    "ENTER-\xa2\xeb\xa1\xae\xe0\n";
// "ESC-аварийный выход"
const char hint_exit[] = "ESC-\xa0\xa2\xa0\xe0\xa8\xa9\xad\xeb\xa9 \xa2\xeb\xe5\xae\xa4";

// The console start-up: a text mode, the screen blanked in the attribute found under the
// cursor (without blink), the cursor home.
void start_console()
{
    uint8_t mode = pc_get_mode();
    if (mode > text_mode && mode != mono_mode)
        pc_set_mode(text_mode);
    pc_blank_window(pc_read_attr() & ~blink_bit);
    pc_set_cursor(0, 0);
}

}

void run_test()
{
    start_console();
    int16_t saved_mode = get_video_mode();
    set_video_mode(graphics_mode);

    char answers[item_count];
    for (int16_t i = 0; i < item_count; i++) {
        set_video_mode(clearing_mode);
        set_video_mode(graphics_mode);

        char name[10];
        item_file_name(i, name);
        int16_t stream = pc_file_open(name);
        if (stream < 0) {
            set_video_mode(saved_mode);
            put_text(cannot_open);
            put_text(name);
            put_text("\n");
            pc_exit(status_no_picture);
        }
        draw_picture(stream);
        pc_file_close(stream);

        pc_set_cursor(0, 0);
        int16_t label = 0;
        while (name[label] && name[label] != '.')
            label++;
        pc_write_stdout(name, label);
        pc_set_cursor(0, hint_row);
        put_text(hint_keys);
        put_text(hint_exit);

        int16_t option = choose_answer(i, saved_mode);
        answers[i] = char('0' + option);
        pc_answered(i, option);
    }

    set_video_mode(saved_mode);
    write_results(answers);
    pc_exit(status_done);
}
