// The sixty item pictures as the benchmarks use them, and the emulated PC they are decoded on.
#ifndef QZ_BENCH_ITEM_SET_H
#define QZ_BENCH_ITEM_SET_H

#include <string>
#include <vector>

struct item_picture {
    std::string name;    // "A1.CUT"
    std::string bytes;   // the whole file
    long pixels;         // pixels draw_picture plots on a cleared screen
};

// Makes `dir` the current folder, starts the emulated PC in mode 4 and reads the sixty item
// files, decoding each once on a cleared screen to count the pixels it plots. The items'
// values are 0 and 1, so every plotted pixel shows as colour 1. Ends the program with a
// message when a file is missing.
std::vector<item_picture> load_items(const char *dir);

#endif
