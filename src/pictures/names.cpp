// The item picture files' names. A file of its own, so that a program that only names the
// files (the item generator, the benchmarks' blank set) links no decoder and needs no PC.
#include "pictures.h"

char *item_file_name(int16_t item, char *buffer)
{
    char *p = item_name(item, buffer);
    const char *ext = ".CUT";
    while ((*p++ = *ext++))
        ;
    return buffer;
}
