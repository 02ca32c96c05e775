#include "front.h"

#include "pc/host/host.h"

std::vector<int> modes_set;

void start_pc(const std::string &keys, uint8_t mode)
{
    host_start(mode);
    modes_set.clear();
    for (char c : keys) {
        uint8_t code = uint8_t(c);
        host_push_key(&code, 1);
    }
}

bool screen_blank()
{
    for (uint8_t b : machine.video)
        if (b)
            return false;
    return true;
}

void front_mode(uint8_t mode)
{
    modes_set.push_back(mode);
}

// With no keys left the emulated PC delivers Esc, which ends any key loop.
void front_key_wait() {}

void front_exit(uint8_t status)
{
    throw program_ended{status};
}
