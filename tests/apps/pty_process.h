// tests/apps/pty_process.h
// A program run on a pseudo-terminal, as a person at a terminal runs it: the test reads
// what it writes (standard output and error together) and types keys to it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct pty_process {
    pid_t pid = -1;
    int master = -1;
    std::string output;     // everything read so far
    int exit_code = -1;     // once exited: the exit status, or 128 + the signal that ended it

    // Starts args[0] with the other words as its arguments; environment holds extra
    // NAME=VALUE settings for the child.
    explicit pty_process(const std::vector<std::string> &args,
                         const std::vector<std::pair<std::string, std::string>> &environment = {});
    ~pty_process();   // kills a program still running
    pty_process(const pty_process &) = delete;
    pty_process &operator=(const pty_process &) = delete;

    void send(const std::string &keys);
    // Collects output for this long.
    void read_for(std::chrono::milliseconds time);
    // Collects output until it holds text at or after position from; answers whether it did.
    bool wait_for_text(const std::string &text, std::chrono::milliseconds limit, std::size_t from = 0);
    // Collects output until the program ends; answers whether it ended within the limit.
    bool wait_exit(std::chrono::milliseconds limit);
    bool exited() const { return pid < 0; }

private:
    // Reads what arrives within wait; answers false once the terminal has closed.
    bool read_some(std::chrono::milliseconds wait);
    void reap(bool block);
};
