// simulated_records N SEED [STOP_SHARE] > records.json: simulated sittings as the JSON array
// the page downloads, for the command line's tests, bench/run and the pictures in docs/.
#include <stdio.h>
#include <stdlib.h>

#include "simulate.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: simulated_records N SEED [STOP_SHARE] > records.json\n");
        return 2;
    }
    simulation sim;
    sim.n = atoi(argv[1]);
    sim.seed = uint32_t(strtoul(argv[2], nullptr, 10));
    sim.stop_share = argc > 3 ? atof(argv[3]) : 0;
    std::vector<sitting> records = simulate(sim);
    fputs("[", stdout);
    for (size_t i = 0; i < records.size(); i++) {
        std::string j = sitting_json(records[i]);
        fputs(i ? ",\n" : "\n", stdout);
        fwrite(j.data(), 1, j.size(), stdout);
    }
    fputs("\n]\n", stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
