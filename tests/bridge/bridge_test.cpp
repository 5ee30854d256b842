// tests/bridge/bridge_test.cpp
// The bridge with the engine the control library carries: extraction into the temporary
// folder, the checksum, loading, and the call forms against the real engine.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/adler32_module.h"
#include "bridge/dll_interface2.h"
#include "bridge/host_services.h"
#include "resources/engine_resource.h"
#include "tests/support/engine_library.h"

namespace fs = std::filesystem;

namespace {

// Points the temporary folder at a folder of this test, and records message boxes.
struct bridge_fixture : testing::Test {
    scratch_dir dir;
    std::vector<QString> messages;
    host_services saved = control_host_services();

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
    std::string engine_path() const { return dir.file("tmp/deeper/ZEZUzivizev/doviv3.dll"); }
};

std::vector<unsigned char> resource_one()
{
    resource_bytes resource = control_resource(1);
    return {resource.data, resource.data + resource.size};
}

}   // namespace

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
    EXPECT_EQ(GetTempFolder(), QString::fromStdString(dir.file("tmp/deeper/")));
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
    try {
        LoadEngine(false);
        FAIL() << "no error raised";
    } catch (const bridge_error &error) {
        EXPECT_EQ(error.number, 70);
        EXPECT_EQ(error.description,
                  QString::fromStdString("Unable to create the destination folder " + dir.file("plain-file/tmp/ZEZUzivizev/")));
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
        EXPECT_EQ(error.description, QStringLiteral("Unexpected error , please contact the developer support@example.com"));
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

TEST(GetTempFolder, EndsWithASeparator)
{
    for (const char *tmp : {"/tmp/doviv3-x", "/tmp/doviv3-x/"}) {
        setenv("TMPDIR", tmp, 1);
        EXPECT_EQ(GetTempFolder(), QStringLiteral("/tmp/doviv3-x/"));
    }
    unsetenv("TMPDIR");
}
