// tests/support/thread_limit.cpp
#include "tests/support/thread_limit.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

void forbid_threads_in_child()
{
    if (geteuid() == 0) {
        passwd *user = getpwnam("nobody");
        // The group must change first: once the process is no longer root, setgid to another group
        // would fail.
        if (user == nullptr || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
            _exit(NO_UNPRIVILEGED_USER);
    }
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        _exit(1);
}
