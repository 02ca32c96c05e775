// qz_replay: runs the test in the current folder with key codes from a file, for tests.
//
//   qz_replay [-m MODE] KEYS [SNAPSHOTS]
//
// KEYS holds raw key codes as DOS delivers them (13 Enter, 27 Esc, 0 then 72/80/75/77 for the
// arrows). When SNAPSHOTS names a folder, the frame buffer is written there each time the
// system reads a key, as NNN.bin (16 KB) and NNN.png. When the codes run out while an answer is
// being chosen, the run ends as a closed window does: Esc. -m sets the video mode the emulated
// PC starts in (3; 7 for a monochrome display). The exit status is the system's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../driver/driver.h"
#include "../pc.h"
#include "host.h"

namespace {

FILE *keys;
const char *snap_dir;
int snap_count;

void snapshot()
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%03d.bin", snap_dir, ++snap_count);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(machine.video, 1, sizeof machine.video, f) != sizeof machine.video || fclose(f) != 0) {
        fprintf(stderr, "qz_replay: cannot write %s\n", path);
        exit(120);
    }
    snprintf(path, sizeof path, "%s/%03d.png", snap_dir, snap_count);
    if (!host_write_png(path, machine.video)) {
        fprintf(stderr, "qz_replay: cannot write %s\n", path);
        exit(120);
    }
}

}

void front_mode(uint8_t) {}

void front_key_wait()
{
    if (snap_dir)
        snapshot();
    if (host_key_waiting())
        return;
    int c = getc(keys);
    if (c != EOF) {
        uint8_t code = uint8_t(c);
        host_push_key(&code, 1);
    }
}

void front_exit(uint8_t status)
{
    exit(status);
}

int main(int argc, char **argv)
{
    uint8_t mode = 3;
    int arg = 1;
    if (arg + 1 < argc && strcmp(argv[arg], "-m") == 0) {
        mode = uint8_t(atoi(argv[arg + 1]));
        arg += 2;
    }
    if (arg >= argc || argc - arg > 2) {
        fprintf(stderr, "usage: qz_replay [-m MODE] KEYS [SNAPSHOTS]\n");
        return 120;
    }
    keys = fopen(argv[arg], "rb");
    if (!keys) {
        fprintf(stderr, "qz_replay: cannot read %s\n", argv[arg]);
        return 120;
    }
    snap_dir = arg + 1 < argc ? argv[arg + 1] : nullptr;
    host_start(mode);
    run_test();
}
