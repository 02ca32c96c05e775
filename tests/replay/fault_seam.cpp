// The four services that write the result file, for a test build of the host PC in which one
// step of that writing goes wrong. CMake compiles the host's own under the names host_file_create,
// host_file_write, host_file_commit and host_file_replace; these take their place and do as the
// environment variable QZ_FAULT says, "STEP:WHAT":
//   STEP  create, write, close or replace;
//   WHAT  fail       the step reports a failure (a write after half its bytes; a close after
//                    closing), as a full disk or a vanished folder would make it;
//         die        the program is killed as the step begins;
//         torn       (write) half the bytes reach the disk, then the program is killed;
//         die_after  the program is killed when the step is done;
//         lose       (close) the close succeeds but the data are gone, as a disk that
//                    writes behind and then finds itself full leaves them.
// Killing is SIGKILL to itself: no handler runs and nothing is flushed, as with kill -9.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pc.h"

int16_t host_file_create(const char *name);
int16_t host_file_write(int16_t file, const char *data, int16_t count);
int16_t host_file_commit(int16_t file);
int16_t host_file_replace(const char *from, const char *to);

namespace {

char created[16];                  // the name of the file being written

bool fault_is(const char *step, const char *what)
{
    const char *plan = getenv("QZ_FAULT");
    if (!plan)
        return false;
    size_t n = strlen(step);
    return strncmp(plan, step, n) == 0 && plan[n] == ':' && strcmp(plan + n + 1, what) == 0;
}

void die_if(const char *step, const char *what)
{
    if (fault_is(step, what))
        raise(SIGKILL);
}

}

int16_t pc_file_create(const char *name)
{
    die_if("create", "die");
    if (fault_is("create", "fail"))
        return -1;
    strncpy(created, name, sizeof created - 1);
    int16_t file = host_file_create(name);
    die_if("create", "die_after");
    return file;
}

int16_t pc_file_write(int16_t file, const char *data, int16_t count)
{
    die_if("write", "die");
    if (fault_is("write", "fail")) {
        host_file_write(file, data, count / 2);
        return -1;
    }
    if (fault_is("write", "torn")) {
        host_file_write(file, data, count / 2);
        host_file_commit(file);
        raise(SIGKILL);
    }
    int16_t result = host_file_write(file, data, count);
    die_if("write", "die_after");
    return result;
}

int16_t pc_file_commit(int16_t file)
{
    die_if("close", "die");
    int16_t result = host_file_commit(file);
    if (fault_is("close", "fail"))
        return -1;
    if (fault_is("close", "lose"))
        truncate(created, 0);
    die_if("close", "die_after");
    return result;
}

int16_t pc_file_replace(const char *from, const char *to)
{
    die_if("replace", "die");
    if (fault_is("replace", "fail"))
        return -1;
    int16_t result = host_file_replace(from, to);
    die_if("replace", "die_after");
    return result;
}
