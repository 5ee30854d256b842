// tests/apps/pty_process.cpp
#include "tests/apps/pty_process.h"

#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Runs only in the forked child. Each environment pair overrides any inherited value, and argv
// points into the strings of args. execv takes args[0] as a path and does no PATH search. If exec
// fails, _exit(127) ends the child at once.
[[noreturn]] void exec_child(const std::vector<std::string> &args,
                             const std::vector<std::pair<std::string, std::string>> &environment)
{
    for (const auto &[name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &word : args)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}   // namespace

pty_process::pty_process(const std::vector<std::string> &args,
                         const std::vector<std::pair<std::string, std::string>> &environment)
{
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 160;
    // The child's terminal is 24 rows by 160 columns, so long status lines fit on one row. If
    // forkpty fails, pid is -1 and the destructor kills nothing.
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0)
        exec_child(args, environment);
}

pty_process::~pty_process()
{
    if (pid > 0) {
        // The kill is followed by a blocking reap, so the child is waited for and exit_code is
        // set.
        kill(pid, SIGKILL);
        reap(true);
    }
    if (master >= 0)
        close(master);
}

void pty_process::send(const std::string &keys)
{
    if (master >= 0 && write(master, keys.data(), keys.size()) < 0)
        return;   // the program has gone; its exit status tells the test
}

bool pty_process::read_some(std::chrono::milliseconds wait)
{
    pollfd ready{master, POLLIN, 0};
    // A timeout or poll error answers true, since the terminal is not known to be closed. Only a
    // read of 0 bytes or an error answers false.
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    char bytes[4096];
    const ssize_t got = read(master, bytes, sizeof bytes);
    if (got <= 0)
        return false;   // EIO: every writer of the terminal has gone
    output.append(bytes, static_cast<std::size_t>(got));
    return true;
}

void pty_process::read_for(std::chrono::milliseconds time)
{
    const auto end = clock_type::now() + time;
    while (clock_type::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        // Clamping to 1 ms keeps a remainder under 1 ms, such as 0.4 ms cast down to 0, from
        // making poll return at once and spin.
        if (!read_some(std::max(left, std::chrono::milliseconds(1))))
            break;
    }
}

bool pty_process::wait_for_text(const std::string &text, std::chrono::milliseconds limit, std::size_t from)
{
    const auto end = clock_type::now() + limit;
    while (output.find(text, from) == std::string::npos) {
        if (clock_type::now() >= end || !read_some(std::chrono::milliseconds(20)))
            return output.find(text, from) != std::string::npos;
    }
    return true;
}

bool pty_process::wait_exit(std::chrono::milliseconds limit)
{
    const auto end = clock_type::now() + limit;
    while (pid > 0 && clock_type::now() < end) {
        // A closed terminal means the child has ended or is ending, so it is waited for with
        // blocking. Otherwise the wait does not block, and the loop keeps reading.
        if (!read_some(std::chrono::milliseconds(20)))
            reap(true);
        else
            reap(false);
    }
    return pid < 0;
}

void pty_process::reap(bool block)
{
    int status = 0;
    // A pid of 0 or less means the child was already reaped or never started. With WNOHANG, a
    // running child makes waitpid return 0, which leaves the state unchanged.
    if (pid <= 0 || waitpid(pid, &status, block ? 0 : WNOHANG) != pid)
        return;
    // For example, exit(1) gives 1, and death by SIGKILL (9) gives 137.
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid = -1;
}
