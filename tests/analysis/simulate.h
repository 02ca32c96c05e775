// Simulated sittings of Rasch examinees, the same for a seed on every machine: for the
// analysis's tests and for bench/run.
#ifndef QZ_SIMULATE_H
#define QZ_SIMULATE_H

#include <stdint.h>

#include <vector>

#include "sitting/sitting.h"

struct simulation {
    int n = 500;
    uint32_t seed = 1;
    double mean = 0, sd = 1;            // of the examinees' abilities
    double stop_share = 0;              // of examinees who stop early (abandoned, not reached)
    int dif_item = -1;                  // an item harder for the second group by dif_shift
    double dif_shift = 0;
};

// The difficulties the simulation's items have, in logits, summing to zero.
std::vector<double> simulated_difficulties();

// Sittings of the build's key; examinees "p1", "p2", ... in groups "7А" (odd) and "7Б" (even),
// born 2007 to 2017, tested in March 2026, answering distractors at random. `abilities`, when given, gets each one's.
std::vector<sitting> simulate(const simulation &sim, std::vector<double> *abilities = nullptr);

#endif
