// bridge/engine_folder.h
// Where the engine goes: a base folder that is this user's alone, and the engine folder in it.
// Each is opened once without following a link, checked through that descriptor, and used
// through it to the end, so a folder swapped in by another user after the check is never
// the one written to or loaded from.
#pragma once

#include <utility>

#include <QString>

#include <unistd.h>

// A descriptor that closes itself; -1 = none.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int opened) : fd(opened) {}
    owned_fd(owned_fd &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    owned_fd &operator=(owned_fd &&other) noexcept
    {
        reset(std::exchange(other.fd, -1));
        return *this;
    }
    owned_fd(const owned_fd &) = delete;
    owned_fd &operator=(const owned_fd &) = delete;
    ~owned_fd() { reset(); }
    void reset(int opened = -1)
    {
        if (fd >= 0)
            close(fd);
        fd = opened;
    }
};

struct engine_folder {
    QString base;      // the base's path, ending in "/" (for EnginePath and messages only)
    owned_fd folder;   // ZEZUzivizev in that base, open and checked
};

// The base the engine goes under, as a path ending in "/", without making anything: the
// runtime folder when it is fit, else this process's fallback folder when it has one, else
// doviv3 in the user's cache folder when the temporary folder may not run programs, else
// doviv3-<uid> in the temporary folder.
QString preferred_engine_base();

// Opens the base and ZEZUzivizev in it, making them (mode 0700) when missing, and checks
// each. A per-user base in the temporary folder that is refused (another user's, others may
// write to it, a link) gives way to a fresh private folder beside it, kept for the process;
// when no base in the temporary folder serves (it may not run programs, say), doviv3 in the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache) is the last. Throws bridge_error 70
// when no base can be used or the engine folder cannot.
engine_folder open_engine_folder();

// Why an open folder cannot be trusted with the engine, or an empty text: it must be a
// folder, this user's, writable by nobody else, on a file system that may run programs.
QString untrusted_folder(int fd);
