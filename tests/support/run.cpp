#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include "support.h"

extern char **environ;

namespace {

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the child does between fork and exec; everything it needs is made before the fork.
[[noreturn]] void start(char *const *argv, char *const *envp, const char *folder, int out,
                        int err, const passwd *user, gid_t gid)
{
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    if (folder && chdir(folder) != 0)
        _exit(126);
    if (user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(user->pw_uid) != 0))
        _exit(126);
    execvpe(argv[0], argv, envp);
    _exit(127);
}

}

outcome run(const std::vector<std::string> &args, const run_options &options)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The test's environment, but for the names that the options set.
    std::vector<char *> envp;
    for (char **e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string &n : options.env)
            replaced |= strncmp(*e, n.c_str(), n.find('=') + 1) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string &e : options.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const passwd *user = nullptr;
    gid_t gid = 0;
    if (options.unprivileged && geteuid() == 0) {
        user = getpwnam("nobody");
        const group *g = getgrnam("nogroup");
        if (!user || !g)
            throw std::runtime_error("no user nobody or group nogroup");
        gid = g->gr_gid;
    }

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0)
        start(argv.data(), envp.data(), options.folder.empty() ? nullptr : options.folder.c_str(),
              out[1], err[1], user, gid);
    close(out[1]);
    close(err[1]);

    // Both outputs are read as they come, so that neither pipe fills, until both end or the
    // time is up; then the program and all it started are killed.
    outcome o{0, "", ""};
    const double deadline = now() + options.seconds;
    bool late = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *into[2] = {&o.out, &o.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        int wait_ms = int((deadline - now()) * 1000);
        if (wait_ms <= 0) {
            late = true;
            break;
        }
        if (poll(fds, 2, wait_ms) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_pipes--;
            }
        }
    }
    // The outputs are closed; the program may still run a moment, or hang with them closed.
    int w = 0;
    while (!late && waitpid(pid, &w, WNOHANG) == 0) {
        if (now() > deadline)
            late = true;
        else
            usleep(1000);
    }
    if (late) {
        kill(-pid, SIGKILL);
        waitpid(pid, &w, 0);
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    if (late)
        o.status = 124;
    else
        o.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return o;
}

outcome run_replay(const std::string &folder, const std::string &keys,
                   const replay_options &options)
{
    // The key file lies in a folder of its own, readable by all, so that the folder under
    // test holds only what the test put there.
    temp_dir keys_dir;
    const std::string keys_path = keys_dir.path + "/keys.bin";
    write_file(keys_path, keys);
    chmod(keys_path.c_str(), 0644);
    std::vector<std::string> args = {options.fault.empty() ? QZ_REPLAY : QZ_REPLAY_FAULTS};
    if (options.mode >= 0)
        args.insert(args.end(), {"-m", std::to_string(options.mode)});
    args.push_back(keys_path);
    if (!options.snapshots.empty())
        args.push_back(options.snapshots);
    run_options r;
    r.folder = folder;
    r.unprivileged = options.unprivileged;
    if (!options.fault.empty())
        r.env.push_back("QZ_FAULT=" + options.fault);
    return run(args, r);
}
