// apps/doviv3/output_file.h
// The file a conversion writes, and how it comes into place. A regular file, or a name not
// yet taken, is written under a temporary name in its folder (".NAME.XXXXXX") and renamed over
// the name once the conversion is complete, so a conversion that fails or is cut short never
// takes a file that was there before. A pipe, a device or a terminal is written directly.
// The folder and the file are held as descriptors from the check to the rename, and the engine
// writes the file through one of them (/proc/self/fd/N), never by its name.
#pragma once

#include <sys/types.h>

#include <QByteArray>

struct output_file {
    int folder = -1;          // the folder of a staged file, held until the rename
    int file = -1;            // the file the engine writes: staged (open for reading too, so
                              // its header can be read back), or the direct one
    QByteArray name;          // the target's name in folder
    QByteArray temporary;     // the staged file's name in folder; empty when written directly
    QByteArray staged_path;   // the staged file's path, for another process to find it
    dev_t device = 0;         // the staged file, so only it is ever removed
    ino_t inode = 0;
};

// Opens what path (a file system path, not "-") names for writing: a staged file beside it,
// or the pipe or device itself. Answers false with errno set when it cannot be written; a
// file already there that the user may not write is refused (EACCES), as an open would.
bool output_open(output_file &out, const QByteArray &path);
// The path by which the engine writes the file: the held descriptor's.
QByteArray output_engine_path(const output_file &out);
bool output_staged(const output_file &out);
// The staged file, complete: renamed over the target. Answers false with errno set when it
// cannot be, and the staged file is removed.
bool output_commit(output_file &out);
// The staged file is removed; what was at the target stays as it was.
void output_discard(output_file &out);
// Lets go of the descriptors (after a commit or a discard, or for a direct output).
void output_close(output_file &out);

// Removes the staged file path names, when it is still the one with the given identity: for
// a batch whose process ended before it could.
void output_remove_staged(const QByteArray &path, dev_t device, ino_t inode);
