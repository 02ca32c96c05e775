/*
 * Keeps what the emulated PC reports in globals that tests read afterwards. start_pc() must come
 * first: it clears them and queues the keys, and the front_ functions then add to them.
 * front_exit() throws, so control never returns to its caller.
 */
#include "front.h"

#include "pc/host/host.h"

std::vector<int> modes_set;
int64_t test_clock, key_wait_ms;
std::vector<answer_given> answers_given;

void start_pc(const std::string &keys, uint8_t mode)
{
    host_start(mode);
    modes_set.clear();
    test_clock = key_wait_ms = 0;
    answers_given.clear();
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
void front_key_wait()
{
    test_clock += key_wait_ms;
}

int64_t front_ms()
{
    return test_clock;
}

void front_answer(int16_t item, int16_t option, int64_t ms)
{
    answers_given.push_back({item, option, ms});
}

void front_exit(uint8_t status)
{
    throw program_ended{status};
}
