// tests/support/thread_limit.h
// A process that can make no thread, to see how a start that needs one fails.
#pragma once

// The exit code of a child that could not leave root (no "nobody" account): the test that
// forked it reports itself skipped.
constexpr int NO_UNPRIVILEGED_USER = 77;

// In a forked child only: leaves root for "nobody" (the process limit binds no root process),
// then sets that limit to 0, so no thread can be made from here on. Ends the child with
// NO_UNPRIVILEGED_USER when it cannot leave root, and with 1 when the limit cannot be set.
void forbid_threads_in_child();
