// The item picture files' names. A file of its own, so that a program that only names the
// files (the item generator, the benchmarks' blank set) links no decoder and needs no PC.
#include "pictures.h"

char *item_file_name(int16_t item, char *buffer)
{
    int16_t number = item % series_items + 1;
    char *p = buffer;
    *p++ = char('A' + item / series_items);
    if (number >= 10)
        *p++ = char('0' + number / 10);
    *p++ = char('0' + number % 10);
    const char *ext = ".CUT";
    while ((*p++ = *ext++))
        ;
    return buffer;
}
