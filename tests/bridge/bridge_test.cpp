// tests/bridge/bridge_test.cpp
// The bridge with the engine the control library carries: extraction into the temporary
// folder, the checksum, loading, and the call forms against the real engine.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/adler32_module.h"
#include "tests/bridge/bridge_fixture.h"
#include "test_paths.h"

namespace fs = std::filesystem;

TEST(ByteChecksum, Values)
{
    struct row {
        const char *name;
        std::vector<unsigned char> bytes;
        uint32_t checksum;
    };
    const row rows[] = {
        {"empty", {}, 0},
        {"abc", {'a', 'b', 'c'}, 0x024A0126},
        {"one byte 1", {1}, 0x00010001},
        {"1000 bytes of 255", std::vector<unsigned char>(1000, 255), 0x282BE427},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ByteChecksum(r.bytes.data(), r.bytes.size()), r.checksum);
    }
}

TEST(Resource, OneIsTheBuiltEngineByteForByte)
{
    EXPECT_EQ(resource_one(), read_file(DOVIV3_ENGINE_PATH));
    EXPECT_EQ(control_resource(2).data, nullptr);
}

TEST_F(bridge_fixture, ExtractsIntoAnEmptyTemporaryFolderAndLoads)
{
    ASSERT_FALSE(fs::exists(dir.file("tmp")));
    EXPECT_EQ(GetTempFolder(), QString::fromStdString(base() + "/"));
    LoadEngine(false);
    EXPECT_TRUE(bridge().EngineLoaded);
    EXPECT_EQ(bridge().EnginePath, QString::fromStdString(engine_path()));
    EXPECT_EQ(read_file(engine_path()), resource_one());
    EXPECT_EQ(CallEngineStrings("bstatus", "test", "argumento--1", "argumento--2"), 0);
    EXPECT_EQ(CallEngineValues("setcontrolplayer", 7, 0, 0), 7);
    EXPECT_TRUE(messages.empty());
}

TEST_F(bridge_fixture, KeepsAFileOfTheSameContentAndReplacesAnother)
{
    LoadEngine(false);
    UnloadEngine();
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(engine_path(), old_time);
    LoadEngine(false);
    EXPECT_EQ(fs::last_write_time(engine_path()), old_time);   // same content: untouched

    UnloadEngine();
    write_file(engine_path(), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'n', 'g', 'i', 'n', 'e'});
    LoadEngine(false);
    EXPECT_EQ(read_file(engine_path()), resource_one());
    EXPECT_TRUE(bridge().EngineLoaded);

    UnloadEngine();
    write_file(engine_path(), {});   // an empty file differs too
    LoadEngine(false);
    EXPECT_EQ(read_file(engine_path()), resource_one());
}

// Another host may look for the engine while this one replaces a different file: it always
// finds one, the old or the new, never a gap between a delete and a write.
TEST_F(bridge_fixture, ReplacingLeavesNoMomentWithoutAFile)
{
    LoadEngine(false);
    UnloadEngine();
    std::atomic<bool> done = false;
    std::atomic<int> looks = 0, misses = 0;
    std::thread other_host([&] {
        while (!done) {
            ++looks;
            if (access(engine_path().c_str(), F_OK) != 0)
                ++misses;
        }
    });
    for (int round = 0; round < 20; ++round) {
        write_file(engine_path(), {'o', 'l', 'd'});
        LoadEngine(false);
        UnloadEngine();
    }
    done = true;
    other_host.join();
    EXPECT_GT(looks, 0);
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(read_file(engine_path()), resource_one());
}

TEST_F(bridge_fixture, ForceReloadsALoadedEngine)
{
    LoadEngine(false);
    fs::remove(engine_path());
    LoadEngine(false);   // loaded: nothing is looked at
    EXPECT_FALSE(fs::exists(engine_path()));
    LoadEngine(true);    // the whole sequence again
    EXPECT_EQ(read_file(engine_path()), resource_one());
    EXPECT_TRUE(bridge().EngineLoaded);
}

TEST_F(bridge_fixture, FolderThatCannotBeMadeRaisesSeventy)
{
    write_file(dir.file("plain-file"), {'x'});
    use_temp(dir.file("plain-file/tmp"));
    environment_value no_cache("XDG_CACHE_HOME", dir.file("plain-file/cache").c_str());
    try {
        LoadEngine(false);
        FAIL() << "no error raised; loaded from " << bridge().EnginePath.toStdString();
    } catch (const bridge_error &error) {
        EXPECT_EQ(error.number, 70);
        EXPECT_EQ(error.description,
                  QString::fromStdString("Unable to create the destination folder " +
                                         dir.file("plain-file/tmp/" + own_folder() + "/") +
                                         "; Unable to create the destination folder " +
                                         dir.file("plain-file/cache/doviv3/")));
    }
    EXPECT_FALSE(bridge().EngineLoaded);
}

TEST_F(bridge_fixture, UnreadableEngineFileRaisesFiveThousandOne)
{
    fs::create_directories(engine_path());   // a folder where the file should be
    try {
        LoadEngine(false);
        FAIL() << "no error raised";
    } catch (const bridge_error &error) {
        EXPECT_EQ(error.number, 5001);
        // The folder cannot be replaced by the engine file; the reason follows the text.
        EXPECT_EQ(error.description, QStringLiteral("Unexpected error , please contact the developer support@example.com: Is a directory"));
    }
    EXPECT_FALSE(bridge().EngineLoaded);
}

TEST_F(bridge_fixture, BuffersComeBackWhole)
{
    LoadEngine(false);
    QString command = QStringLiteral("gettimeplay");
    QString time(255, QLatin1Char(' '));
    QString second = QStringLiteral("argumento--1");
    EXPECT_EQ(CallEngineBuffers(command, time, second, 0), 15);
    ASSERT_EQ(time.size(), 256);
    EXPECT_EQ(time.left(8), QStringLiteral("00:00:00"));
    EXPECT_EQ(time[8], QChar(0));
    EXPECT_EQ(time.mid(9, 246), QString(246, QLatin1Char(' ')));
    EXPECT_EQ(time[255], QChar(0));
    EXPECT_EQ(command, QStringLiteral("gettimeplay") + QChar(0));
    EXPECT_EQ(second, QStringLiteral("argumento--1") + QChar(0));

    // A short buffer still has room for the longest answer, and only its own length returns.
    QString name = QStringLiteral("getnamedevice2"), tiny, blank = QStringLiteral(" ");
    CallEngineValues("getnamedevice1", 0, 0, 0);
    EXPECT_EQ(CallEngineBuffers(name, tiny, blank, 0), 1);
    EXPECT_EQ(tiny.size(), 1);
}

TEST(FileIsReadable, Cases)
{
    scratch_dir dir;
    write_file(dir.file("empty"), {});
    write_file(dir.file("thousand"), std::vector<unsigned char>(1000, 7));
    fs::create_directory(dir.file("folder"));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);   // no writer: opening must not wait
    struct row {
        const char *name;
        std::string path;
        bool readable;
    };
    const row rows[] = {
        {"missing", dir.file("missing"), false},
        {"folder", dir.file("folder"), false},
        {"empty file", dir.file("empty"), true},
        {"1000 bytes", dir.file("thousand"), true},
        {"missing folder", dir.file("no/such/file"), false},
        {"pipe with no writer", dir.file("pipe"), true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FileIsReadable(QString::fromStdString(r.path)), r.readable);
    }
    EXPECT_TRUE(IsEmptyText(QString()));
    EXPECT_TRUE(IsEmptyText(QStringLiteral("")));
    EXPECT_FALSE(IsEmptyText(QStringLiteral(" ")));
    EXPECT_FALSE(IsEmptyText(QVariant()));
}

// The base is this user's alone: the runtime folder when it is fit for that, else a folder of
// this user's in TMPDIR; always with a separator at the end.
TEST(GetTempFolder, IsThisUsersOwn)
{
    scratch_dir dir;
    const std::string runtime = dir.file("runtime");
    const std::string runtime_slash = runtime + "/";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    const std::string shared = dir.file("shared");
    fs::create_directory(shared);
    chmod(shared.c_str(), 0777);
    const QString in_tmp = QString::fromStdString("/tmp/doviv3-x/" + own_folder() + "/");
    struct row {
        const char *name;
        const char *runtime;
        const char *tmp;
        QString folder;
    };
    const row rows[] = {
        {"runtime folder", runtime.c_str(), "/tmp/doviv3-x", QString::fromStdString(runtime + "/")},
        {"runtime folder with a separator", runtime_slash.c_str(), "/tmp/doviv3-x", QString::fromStdString(runtime + "/")},
        {"no runtime folder", nullptr, "/tmp/doviv3-x", in_tmp},
        {"TMPDIR with a separator", nullptr, "/tmp/doviv3-x/", in_tmp},
        {"runtime folder others may write to", shared.c_str(), "/tmp/doviv3-x", in_tmp},
        {"runtime folder missing", "/nonexistent/runtime", "/tmp/doviv3-x", in_tmp},
        {"relative runtime folder", "runtime", "/tmp/doviv3-x", in_tmp},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        environment_value runtime_value("XDG_RUNTIME_DIR", r.runtime);
        environment_value tmp_value("TMPDIR", r.tmp);
        EXPECT_EQ(GetTempFolder(), r.folder);
    }
}

// The checksum is easy to forge: a file of the same length and checksum but other bytes is
// replaced by the control's own engine before anything is loaded.
TEST_F(bridge_fixture, FileWithTheSameChecksumIsReplaced)
{
    LoadEngine(false);   // the folders made
    UnloadEngine();
    std::vector<unsigned char> forged = resource_one();
    // +1, -2, +1 on three bytes in a row leaves both sums of the checksum as they were.
    std::size_t at = 0;
    while (at + 2 < forged.size() && !(forged[at] < 255 && forged[at + 1] >= 2 && forged[at + 2] < 255))
        ++at;
    ASSERT_LT(at + 2, forged.size());
    forged[at] += 1;
    forged[at + 1] -= 2;
    forged[at + 2] += 1;
    ASSERT_EQ(ByteChecksum(forged.data(), forged.size()), ByteChecksum(resource_one().data(), forged.size()));
    ASSERT_NE(forged, resource_one());
    write_file(engine_path(), forged);
    LoadEngine(false);
    EXPECT_EQ(read_file(engine_path()), resource_one());
    EXPECT_TRUE(bridge().EngineLoaded);
}
