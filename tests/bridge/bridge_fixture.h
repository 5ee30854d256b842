// tests/bridge/bridge_fixture.h
// What the bridge's tests share: a temporary folder of the test's own, environment values
// put back after a test, and the engine the control carries.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/dll_interface2.h"
#include "bridge/host_services.h"
#include "resources/engine_resource.h"
#include "tests/support/engine_library.h"

// This user's folder in a temporary folder.
inline std::string own_folder() { return "doviv3-" + std::to_string(geteuid()); }

// Sets an environment variable for a test's length, or unsets it, and puts it back after.
struct environment_value {
    std::string name;
    std::optional<std::string> saved;
    environment_value(const char *variable, const char *value) : name(variable)
    {
        if (const char *now = std::getenv(variable))
            saved = now;
        if (value != nullptr)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    ~environment_value()
    {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Points the temporary folder at a folder of this test (with no runtime folder, which would
// come first), and the cache folder, the last base, at another; records message boxes.
struct bridge_fixture : testing::Test {
    scratch_dir dir;
    std::vector<QString> messages;
    host_services saved = control_host_services();
    environment_value no_runtime{"XDG_RUNTIME_DIR", nullptr};
    environment_value own_cache{"XDG_CACHE_HOME", dir.file("cache").c_str()};

    void SetUp() override
    {
        use_temp(dir.file("tmp/deeper"));
        control_host_services().message_box = [this](const QString &, const QString &text) { messages.push_back(text); };
    }
    void TearDown() override
    {
        UnloadEngine();
        control_host_services() = saved;
        unsetenv("TMPDIR");   // the scratch folders of later tests go to the system's
    }
    static void use_temp(const std::string &path) { setenv("TMPDIR", path.c_str(), 1); }
    std::string temp() const { return dir.file("tmp/deeper"); }
    std::string base() const { return dir.file("tmp/deeper/" + own_folder()); }
    std::string engine_path() const { return base() + "/ZEZUzivizev/doviv3.dll"; }
    std::string cache() const { return dir.file("cache"); }
};

inline std::vector<unsigned char> resource_one()
{
    resource_bytes resource = control_resource(1);
    return {resource.data, resource.data + resource.size};
}

// The inode of the file mapped at address in this process, from /proc/self/maps; 0 when no
// file is mapped there.
unsigned long long mapped_inode(const void *address);

// Runs work in a child process (a mount namespace or a resource limit of its own stays
// there) and answers what it answered: the failures it found, one per line, empty when none.
// A child that dies answers so.
std::string in_child(const std::function<std::string()> &work);
