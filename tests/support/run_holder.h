// tests/support/run_holder.h
// Keeps a run active after its files are decoded, so the guarded queries can be asked about
// what it decoded: a named pipe given as the last file blocks the run until the test lets
// it go, and a run blocked there has published nothing of the pipe yet.
#pragma once

#include <string>

#include "tests/support/engine_library.h"

struct run_holder {
    scratch_dir dir;
    std::string fifo;
    int writer = -1;

    run_holder();
    ~run_holder();

    // Waits until the run has reached the pipe. Answers false on timeout.
    bool wait_until_held();

    // Ends the pipe, and with it the run.
    void release();
};
