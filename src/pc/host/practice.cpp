#include "practice.h"

#include "../../answers/answers.h"
#include "../../pc.h"
#include "../../pictures/pictures.h"
#include "../../screen/screen.h"
#include "host.h"

namespace {

// The practice items have six options, in the layout of the first item's.
const int16_t layout_item = 0;

// Draws practice item k on a cleared screen, as the test draws its items; false when its
// picture cannot be opened.
bool draw_practice(int16_t k)
{
    set_video_mode(clearing_mode);
    set_video_mode(graphics_mode);
    char name[8];
    int16_t stream = pc_file_open(practice_file_name(k, name));
    if (stream < 0)
        return false;
    draw_picture(stream);
    pc_file_close(stream);
    return true;
}

}

void run_practice(int16_t first, int16_t last)
{
    int16_t saved_mode = get_video_mode();
    for (int16_t k = first; k <= last; k++)
        for (int16_t tries = 1; tries <= practice_tries; tries++) {
            if (!draw_practice(k))
                break;
            host_answer_ms();
            int16_t option = choose_answer(layout_item, saved_mode);
            bool right = option == practice_key[k] - '0';
            front_practice(k, option, tries, host_answer_ms(), right);
            if (right)
                break;
        }
    set_video_mode(saved_mode);
}
