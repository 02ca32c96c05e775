// qz_replay: runs the test in the current folder with key codes from a file, for tests.
//
//   qz_replay [-m MODE] [-r RECORD -n NAME [-g GROUP] [-b BIRTH]] KEYS [SNAPSHOTS]
//
// KEYS holds raw key codes as DOS delivers them (13 Enter, 27 Esc, 0 then 72/80/75/77 for the
// arrows). When SNAPSHOTS names a folder, the frame buffer is written there each time the
// system reads a key, as NNN.bin (16 KB) and NNN.png. When the codes run out while an answer is
// being chosen, the run ends as a closed window does: Esc. -m sets the video mode the emulated
// PC starts in (3; 7 for a monochrome display). -r writes the record of the sitting to the
// new file RECORD, as JSON, after every answer and at the end, with the examinee's name or
// code, group and date of birth given; the response times are the host's own, in real time.
// The exit status is the system's; 120 when the tool itself cannot go on.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "../../driver/driver.h"
#include "../../pc.h"
#include "host.h"
#include "replay.h"

namespace {

FILE *keys;
const char *snap_dir;
int snap_count;
bool recording;

void snapshot()
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%03d.bin", snap_dir, ++snap_count);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(machine.video, 1, sizeof machine.video, f) != sizeof machine.video || fclose(f) != 0) {
        fprintf(stderr, "qz_replay: cannot write %s\n", path);
        exit(tool_failed);
    }
    snprintf(path, sizeof path, "%s/%03d.png", snap_dir, snap_count);
    if (!host_write_png(path, machine.video)) {
        fprintf(stderr, "qz_replay: cannot write %s\n", path);
        exit(tool_failed);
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

int64_t front_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void front_answer(int16_t item, int16_t option, int64_t ms)
{
    if (recording)
        record_answer_given(item, option, ms);
}

void front_exit(uint8_t status)
{
    if (recording)
        record_end(status);
    exit(status);
}

int main(int argc, char **argv)
{
    uint8_t mode = 3;
    const char *record_path = nullptr, *name = nullptr, *group = "", *birth = "";
    int c;
    while ((c = getopt(argc, argv, "+m:r:n:g:b:")) != -1) {
        switch (c) {
        case 'm':
            mode = uint8_t(atoi(optarg));
            break;
        case 'r':
            record_path = optarg;
            break;
        case 'n':
            name = optarg;
            break;
        case 'g':
            group = optarg;
            break;
        case 'b':
            birth = optarg;
            break;
        default:
            argc = 0;
        }
    }
    if (optind >= argc || argc - optind > 2 || !record_path != !name) {
        fprintf(stderr, "usage: qz_replay [-m MODE] [-r RECORD -n NAME [-g GROUP] [-b BIRTH]] "
                        "KEYS [SNAPSHOTS]\n");
        return tool_failed;
    }
    keys = fopen(argv[optind], "rb");
    if (!keys) {
        fprintf(stderr, "qz_replay: cannot read %s\n", argv[optind]);
        return tool_failed;
    }
    snap_dir = optind + 1 < argc ? argv[optind + 1] : nullptr;
    if (record_path) {
        record_begin(record_path, name, group, birth);
        recording = true;
    }
    host_start(mode);
    run_test();
}
