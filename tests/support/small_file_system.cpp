// tests/support/small_file_system.cpp
#include "tests/support/small_file_system.h"

#include <filesystem>

#include <sys/mount.h>

std::string mount_small_file_system(const scratch_dir &dir)
{
    const std::string folder = dir.file("small");
    std::filesystem::create_directory(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return {};
    return folder + "/out.wav";
}

void unmount_small_file_system(const scratch_dir &dir)
{
    // Detached, so that a descriptor a failed run left open cannot keep it.
    umount2(dir.file("small").c_str(), MNT_DETACH);
}
