// bench_count DIR: decodes each of the sixty items in DIR once, for counting instructions
// under callgrind, and prints how many bytes were read and pixels plotted.
#include <stdio.h>

#include "item_set.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench_count DIR\n");
        return 2;
    }
    long bytes = 0, pixels = 0;
    for (const item_picture &it : load_items(argv[1])) {
        bytes += long(it.bytes.size());
        pixels += it.pixels;
    }
    printf("bytes %ld pixels %ld\n", bytes, pixels);
    return 0;
}
