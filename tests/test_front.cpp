/*
 * Connects the emulated PC to a test: start_pc() resets the machine and the recorded modes before
 * queuing keys byte by byte, front_mode() adds to modes_set, and front_exit() leaves by an
 * exception. The file helpers stand apart from that state.
 */
#include "test_front.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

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

std::string make_temp_dir()
{
    char tmpl[] = "/tmp/qz_test_XXXXXX";
    // Failure gives "" instead of an exception, so the caller has to check.
    return mkdtemp(tmpl) ? tmpl : "";
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Flushing first brings out errors of buffered data; a failed open is caught here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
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
