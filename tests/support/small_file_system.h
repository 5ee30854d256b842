// tests/support/small_file_system.h
// A file system that is full after 64 KiB, for tests of writes that fail part way.
#pragma once

#include <string>

#include "tests/support/engine_library.h"

// Mounts it at dir/small (root only) and answers the path of out.wav in it, or "" when no
// file system can be mounted here.
std::string mount_small_file_system(const scratch_dir &dir);
// Takes it away again; does nothing when none is mounted there.
void unmount_small_file_system(const scratch_dir &dir);
