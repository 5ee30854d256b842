// tests/bridge/engine_trust_test.cpp
// Only the engine the control carries is ever loaded: not from a folder another user
// planted or swapped in, not through a link, not cut short by a full disk; and another user
// who takes the per-user folder first cannot lock this user out.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/bridge/bridge_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string FAILED_WRITE = "Unexpected error , please contact the developer support@example.com: ";

unsigned long long inode_of(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

bool is_root() { return geteuid() == 0; }

// A folder another user owns, as only root can make one.
bool give_away(const std::string &path)
{
    const passwd *nobody = getpwnam("nobody");
    return nobody != nullptr && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// The engine this thread's bridge loaded is the file at path, and answers as the engine does.
void expect_engine_loaded_from(const std::string &path)
{
    ASSERT_TRUE(bridge().EngineLoaded);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), resource_one());
    EXPECT_EQ(mapped_inode(reinterpret_cast<const void *>(bridge().EngineEntry)), inode_of(path));
    EXPECT_EQ(CallEngineValues("setcontrolplayer", 7, 0, 0), 7);
}

// In a mount namespace of the child's own: a tmpfs with flags and options at path. Answers
// why not.
std::string mount_private_tmpfs(const std::string &path, unsigned long flags, const char *options)
{
    fs::create_directories(path);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: no mount namespace of its own";
    if (mount("tmpfs", path.c_str(), "tmpfs", flags, options) != 0)
        return "skip: tmpfs cannot be mounted";
    return {};
}

void skip_or_expect_none(const std::string &report)
{
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

}   // namespace

// Something planted by another user's hand in the engine's folders. A per-user base that is
// refused gives way to a private folder of a new name; a refused engine folder in a base of
// this user's raises error 70. Nothing planted is ever loaded.
struct planted_row {
    const char *name;
    bool needs_root;   // chown to another user needs root
    bool falls_back;   // true: loads from a fresh folder; false: error 70
    // Plants a copy of the engine and answers its path; empty when the planting failed.
    std::function<std::string(const std::string &base, const std::string &elsewhere)> plant;
};

void PrintTo(const planted_row &row, std::ostream *out) { *out << row.name; }

struct planted : bridge_fixture, testing::WithParamInterface<planted_row> {};

namespace {

// Plants a copy of the engine (the bytes a keeper would accept) in folder.
void plant_in(const std::string &folder)
{
    fs::create_directories(folder);
    write_file(folder + "/doviv3.dll", resource_one());
}

const planted_row planted_rows[] = {
    {"BaseOfAnotherUser", true, true, [](const std::string &base, const std::string &) {
         plant_in(base + "/ZEZUzivizev");
         return give_away(base) ? base + "/ZEZUzivizev/doviv3.dll" : "";
     }},
    {"BaseOthersMayWriteTo", false, true, [](const std::string &base, const std::string &) {
         plant_in(base + "/ZEZUzivizev");
         return chmod(base.c_str(), 0777) == 0 ? base + "/ZEZUzivizev/doviv3.dll" : "";
     }},
    {"LinkInPlaceOfTheBase", false, true, [](const std::string &base, const std::string &elsewhere) {
         fs::create_directories(fs::path(base).parent_path());
         plant_in(elsewhere + "/ZEZUzivizev");
         fs::create_directory_symlink(elsewhere, base);
         return elsewhere + "/ZEZUzivizev/doviv3.dll";
     }},
    {"EngineFolderOfAnotherUser", true, false, [](const std::string &base, const std::string &) {
         fs::create_directories(base);
         plant_in(base + "/ZEZUzivizev");
         return give_away(base + "/ZEZUzivizev") ? base + "/ZEZUzivizev/doviv3.dll" : "";
     }},
    {"EngineFolderOthersMayWriteTo", false, false, [](const std::string &base, const std::string &) {
         plant_in(base + "/ZEZUzivizev");
         return chmod((base + "/ZEZUzivizev").c_str(), 0777) == 0 ? base + "/ZEZUzivizev/doviv3.dll" : "";
     }},
    {"LinkInPlaceOfTheEngineFolder", false, false, [](const std::string &base, const std::string &elsewhere) {
         fs::create_directories(base);
         plant_in(elsewhere);
         fs::create_directory_symlink(elsewhere, base + "/ZEZUzivizev");
         return elsewhere + "/doviv3.dll";
     }},
};

}   // namespace

TEST_P(planted, NothingPlantedIsEverLoaded)
{
    const planted_row &row = GetParam();
    if (row.needs_root && !is_root())
        GTEST_SKIP() << "only root can make a folder another user's";
    const std::string planted_file = row.plant(base(), dir.file("elsewhere"));
    ASSERT_NE(planted_file, "");
    const unsigned long long planted_inode = inode_of(fs::canonical(planted_file));
    if (!row.falls_back) {
        try {
            LoadEngine(false);
            ADD_FAILURE() << "no error raised";
        } catch (const bridge_error &error) {
            EXPECT_EQ(error.number, 70);
            EXPECT_TRUE(error.description.startsWith(QStringLiteral("Unable to use the destination folder ")))
                << error.description.toStdString();
        }
        EXPECT_FALSE(bridge().EngineLoaded);
        EXPECT_EQ(bridge().EngineHandle, nullptr);
    } else {
        LoadEngine(false);
        const std::string path = bridge().EnginePath.toStdString();
        const std::string fallback = fs::path(path).parent_path().parent_path();
        EXPECT_EQ(fallback.rfind(temp() + "/" + own_folder() + "-", 0), 0u) << path;
        struct stat status;
        ASSERT_EQ(lstat(fallback.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(status.st_mode & 077, 0u);
        expect_engine_loaded_from(path);
        EXPECT_NE(mapped_inode(reinterpret_cast<const void *>(bridge().EngineEntry)), planted_inode);
        EXPECT_EQ(GetTempFolder().toStdString(), fallback + "/");
        UnloadEngine();
        LoadEngine(false);   // the same folder for the rest of the process
        EXPECT_EQ(bridge().EnginePath.toStdString(), path);
    }
    UnloadEngine();
    EXPECT_EQ(read_file(planted_file), resource_one());   // untouched
    fs::remove_all(dir.file("tmp"));   // as root, the given-away folders too
}

INSTANTIATE_TEST_SUITE_P(Rows, planted, testing::ValuesIn(planted_rows),
                         [](const testing::TestParamInfo<planted_row> &info) { return std::string(info.param.name); });

// Another user swaps a folder of theirs with the engine's base, back and forth, while the
// control loads the engine again and again: the base is reached once, through one
// descriptor, so the library loaded is always the one compared or written.
struct swapped_row {
    const char *name;
    bool runtime;   // the runtime folder is the base; else the per-user folder in TMPDIR
};

void PrintTo(const swapped_row &row, std::ostream *out) { *out << row.name; }

struct swapped : bridge_fixture, testing::WithParamInterface<swapped_row> {};

// Loads raced against the swaps. Under AddressSanitizer a load costs ten times as much: a few
// rounds show it the load's whole path, and the plain build's 200 are the ones that race.
#ifdef __SANITIZE_ADDRESS__
constexpr int SWAPPED_ROUNDS = 20;
#else
constexpr int SWAPPED_ROUNDS = 200;
#endif

TEST_P(swapped, OnlyTheEngineIsEverLoaded)
{
    const std::string marker = dir.file("decoy-was-loaded");
    environment_value marking("DOVIV3_DECOY_MARKER", marker.c_str());
    const std::string runtime = dir.file("shared/runtime");
    std::optional<environment_value> runtime_value;
    if (GetParam().runtime) {
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        runtime_value.emplace("XDG_RUNTIME_DIR", runtime.c_str());
    }
    LoadEngine(false);   // the folders made
    UnloadEngine();
    const std::string target = GetParam().runtime ? runtime : base();
    const std::string decoy = fs::path(target).parent_path() / "decoy";
    const std::vector<unsigned char> decoy_bytes = read_file(DOVIV3_DECOY_LIBRARY);
    fs::create_directories(decoy + "/ZEZUzivizev");
    chmod(decoy.c_str(), 0700);
    chmod((decoy + "/ZEZUzivizev").c_str(), 0700);
    write_file(decoy + "/ZEZUzivizev/doviv3.dll", decoy_bytes);

    // The other user keeps its library in its folder, wherever that folder's name is now.
    const int decoy_folder = open((decoy + "/ZEZUzivizev").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(decoy_folder, 0);
    std::atomic<bool> done = false;
    std::atomic<int> swaps = 0;
    std::thread other_user([&] {
        while (!done) {
            if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            struct stat status;
            if (fstatat(decoy_folder, "doviv3.dll", &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                static_cast<std::size_t>(status.st_size) != decoy_bytes.size()) {
                int fd = openat(decoy_folder, "plant", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
                if (fd >= 0 && write(fd, decoy_bytes.data(), decoy_bytes.size()) == static_cast<ssize_t>(decoy_bytes.size()))
                    renameat(decoy_folder, "plant", decoy_folder, "doviv3.dll");
                if (fd >= 0)
                    close(fd);
            }
        }
    });
    int refused = 0, not_the_engine = 0;
    for (int round = 0; round < SWAPPED_ROUNDS; ++round) {
        try {
            LoadEngine(false);
            if (!bridge().EngineLoaded || CallEngineValues("setcontrolplayer", 7, 0, 0) != 7)
                ++not_the_engine;
        } catch (const bridge_error &) {
            ++refused;
        }
        UnloadEngine();
    }
    done = true;
    other_user.join();
    close(decoy_folder);
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(not_the_engine, 0);
    EXPECT_FALSE(fs::exists(marker)) << "the other user's library was loaded";
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, swapped, testing::Values(swapped_row{"PerUserBase", false}, swapped_row{"RuntimeFolder", true}),
                         [](const testing::TestParamInfo<swapped_row> &info) { return std::string(info.param.name); });

// A link in the engine file's place is replaced by a real file, never followed: what it
// names keeps its content (or stays missing), and the engine loads from the real file.
TEST_F(bridge_fixture, LinkInPlaceOfTheEngineFileIsNotFollowed)
{
    struct row {
        const char *name;
        std::optional<std::vector<unsigned char>> target;   // none: a link to nothing
    };
    const row rows[] = {
        {"link to a file of other bytes", std::vector<unsigned char>{'m', 'i', 'n', 'e'}},
        {"link to a copy of the engine", resource_one()},
        {"link to nothing", std::nullopt},
    };
    LoadEngine(false);   // the folders made
    UnloadEngine();
    const std::string target = dir.file("target");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(target);
        fs::remove(engine_path());
        if (r.target)
            write_file(target, *r.target);
        fs::create_symlink(target, engine_path());
        LoadEngine(false);
        expect_engine_loaded_from(engine_path());
        if (r.target)
            EXPECT_EQ(read_file(target), *r.target);
        else
            EXPECT_FALSE(fs::exists(target));
        UnloadEngine();
    }
}

// A disk too full for the engine: the load fails with 5001 and the reason, no file cut short
// is left or loaded, and an old file stays as it was. Each row runs in a child process, with
// a file size limit or a small file system of its own.
struct full_disk_row {
    const char *name;
    bool needs_root;
    const char *reason;
    std::function<std::string(const std::string &temp_parent)> limit;   // in the child; answers why not
};

void PrintTo(const full_disk_row &row, std::ostream *out) { *out << row.name; }

struct full_disk : bridge_fixture, testing::WithParamInterface<full_disk_row> {};

namespace {

const full_disk_row full_disk_rows[] = {
    {"FileSizeLimit", false, "File too large", [](const std::string &) {
         signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG instead
         const rlimit limit{control_resource(1).size / 2, RLIM_INFINITY};
         return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("skip: no file size limit");
     }},
    {"FullFileSystem", true, "No space left on device",
     [](const std::string &temp_parent) { return mount_private_tmpfs(temp_parent, 0, "size=64k"); }},
};

// What the failed load left, as failures; old is the engine file's content before, if any.
std::string check_failed_load(bridge_fixture &test, const std::string &reason, const std::optional<std::vector<unsigned char>> &old)
{
    std::string failures;
    try {
        LoadEngine(false);
        failures += "no error raised\n";
    } catch (const bridge_error &error) {
        if (error.number != 5001 || error.description.toStdString() != FAILED_WRITE + reason)
            failures += "raised " + std::to_string(error.number) + " " + error.description.toStdString() + "\n";
    }
    if (bridge().EngineHandle != nullptr || bridge().EngineLoaded)
        failures += "something was loaded\n";
    for (const auto &entry : fs::directory_iterator(fs::path(test.engine_path()).parent_path()))
        if (entry.path().filename() != "doviv3.dll" || !old)
            failures += "left " + entry.path().string() + "\n";
    if (old && (!fs::exists(test.engine_path()) || read_file(test.engine_path()) != *old))
        failures += "the old file was not kept\n";
    return failures;
}

}   // namespace

TEST_P(full_disk, NothingCutShortIsKeptOrLoaded)
{
    const full_disk_row &row = GetParam();
    if (row.needs_root && !is_root())
        GTEST_SKIP() << "only root can mount a file system of a chosen size";
    const std::string report = in_child([&] {
        std::string refused = row.limit(dir.file("tmp"));
        if (!refused.empty())
            return refused;
        fs::create_directories(base() + "/ZEZUzivizev");
        chmod(base().c_str(), 0700);
        chmod((base() + "/ZEZUzivizev").c_str(), 0700);
        std::string failures = check_failed_load(*this, row.reason, std::nullopt);
        const std::vector<unsigned char> old = {'o', 'l', 'd'};
        write_file(engine_path(), old);
        return failures + check_failed_load(*this, row.reason, old);
    });
    skip_or_expect_none(report);
}

INSTANTIATE_TEST_SUITE_P(Rows, full_disk, testing::ValuesIn(full_disk_rows),
                         [](const testing::TestParamInfo<full_disk_row> &info) { return std::string(info.param.name); });

// A runtime folder on a file system that may not run programs cannot hold the engine: the
// per-user folder in TMPDIR is used instead.
TEST_F(bridge_fixture, RuntimeFolderThatCannotRunProgramsIsPassedOver)
{
    if (!is_root())
        GTEST_SKIP() << "only root can mount a noexec file system";
    const std::string runtime = dir.file("runtime");
    const std::string report = in_child([&] {
        std::string refused = mount_private_tmpfs(runtime, MS_NOEXEC, "mode=0700");
        if (!refused.empty())
            return refused;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::string failures;
        if (GetTempFolder().toStdString() != base() + "/")
            failures += "GetTempFolder answered " + GetTempFolder().toStdString() + "\n";
        try {
            LoadEngine(false);
        } catch (const bridge_error &error) {
            failures += "raised " + error.description.toStdString() + "\n";
        }
        if (!bridge().EngineLoaded || bridge().EnginePath.toStdString() != engine_path())
            failures += "not loaded from " + engine_path() + "\n";
        for (const QString &message : messages)
            failures += "message " + message.toStdString() + "\n";
        return failures;
    });
    skip_or_expect_none(report);
}

// A machine whose temporary folder may not run programs (mounted noexec) and that has no
// runtime folder, as cron, ssh and sudo sessions on hardened hosts have it: the engine goes
// to doviv3 in the user's cache folder, made private when missing. Error 70 stays for when
// that cannot hold it either, and tells why for both bases.
struct noexec_temporary_row {
    const char *name;
    const char *cache_home;   // XDG_CACHE_HOME under the test's folder; nullptr: unset
    bool relative;            // XDG_CACHE_HOME is cache_home as it is
    const char *home;         // HOME under the test's folder
    const char *engine_base;  // where the engine goes, under the test's folder; nullptr: error 70
    const char *made_below;   // the folders below this one are made, each private
};

void PrintTo(const noexec_temporary_row &row, std::ostream *out) { *out << row.name; }

struct noexec_temporary : bridge_fixture, testing::WithParamInterface<noexec_temporary_row> {};

namespace {

const noexec_temporary_row noexec_temporary_rows[] = {
    {"CacheFolderIsMade", "cache/new/deeper", false, "home", "cache/new/deeper/doviv3", "cache"},
    {"CacheFolderInHome", nullptr, false, "home", "home/.cache/doviv3", "home"},
    {"RelativeCacheFolderIsIgnored", "relative/cache", true, "home", "home/.cache/doviv3", "home"},
    {"CacheThatCannotRunPrograms", "tmp/cache", false, "home", nullptr, nullptr},
};

// The folder at path, and each missing one above it up to top, is private to this user.
std::string private_up_to(const std::string &path, const std::string &top)
{
    std::string failures;
    for (fs::path folder = path; folder.string().size() > top.size(); folder = folder.parent_path()) {
        struct stat status;
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || (status.st_mode & 0777) != 0700 ||
            status.st_uid != geteuid())
            failures += folder.string() + " is not a private folder\n";
    }
    return failures;
}

}   // namespace

TEST_P(noexec_temporary, EngineGoesToTheCacheFolder)
{
    const noexec_temporary_row &row = GetParam();
    if (!is_root())
        GTEST_SKIP() << "only root can mount a noexec file system";
    const std::string report = in_child([&] {
        std::string refused = mount_private_tmpfs(dir.file("tmp"), MS_NOEXEC, "mode=1777");
        if (!refused.empty())
            return refused;
        if (row.cache_home != nullptr && row.relative)
            setenv("XDG_CACHE_HOME", row.cache_home, 1);
        else if (row.cache_home != nullptr)
            setenv("XDG_CACHE_HOME", dir.file(row.cache_home).c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        fs::create_directories(dir.file(row.home));
        setenv("HOME", dir.file(row.home).c_str(), 1);
        std::string failures;
        if (row.engine_base == nullptr) {
            try {
                LoadEngine(false);
                failures += "no error raised\n";
            } catch (const bridge_error &error) {
                const std::string expected = "Unable to use the destination folder " + base() +
                                             "/: it cannot hold a library that runs; Unable to use the destination folder " +
                                             dir.file(row.cache_home) + "/doviv3/: it cannot hold a library that runs";
                if (error.number != 70 || error.description.toStdString() != expected)
                    failures += "raised " + std::to_string(error.number) + " " + error.description.toStdString() + "\n";
            }
            if (bridge().EngineLoaded)
                failures += "loaded from " + bridge().EnginePath.toStdString() + "\n";
            return failures;
        }
        const std::string engine_base = dir.file(row.engine_base);
        if (GetTempFolder().toStdString() != engine_base + "/")
            failures += "GetTempFolder answered " + GetTempFolder().toStdString() + "\n";
        try {
            LoadEngine(false);
        } catch (const bridge_error &error) {
            failures += "raised " + std::to_string(error.number) + " " + error.description.toStdString() + "\n";
        }
        const std::string engine = engine_base + "/ZEZUzivizev/doviv3.dll";
        if (!bridge().EngineLoaded || bridge().EnginePath.toStdString() != engine)
            failures += "not loaded from " + engine + ": " + bridge().EnginePath.toStdString() + "\n";
        else if (read_file(engine) != resource_one() ||
                 mapped_inode(reinterpret_cast<const void *>(bridge().EngineEntry)) != inode_of(engine) ||
                 CallEngineValues("setcontrolplayer", 7, 0, 0) != 7)
            failures += "the engine loaded is not the file at " + engine + "\n";
        failures += private_up_to(engine_base + "/ZEZUzivizev", dir.file(row.made_below));
        UnloadEngine();
        try {
            LoadEngine(false);   // and again, as every later load finds it
        } catch (const bridge_error &error) {
            failures += "raised again " + error.description.toStdString() + "\n";
        }
        if (bridge().EnginePath.toStdString() != engine)
            failures += "loaded again from " + bridge().EnginePath.toStdString() + "\n";
        for (const QString &message : messages)
            failures += "message " + message.toStdString() + "\n";
        return failures;
    });
    skip_or_expect_none(report);
}

INSTANTIATE_TEST_SUITE_P(Rows, noexec_temporary, testing::ValuesIn(noexec_temporary_rows),
                         [](const testing::TestParamInfo<noexec_temporary_row> &info) { return std::string(info.param.name); });
