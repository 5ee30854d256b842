// tests/bridge/broken_engine_test.cpp
// The bridge carrying an engine that does not work: a library without interface1, and bytes
// that are no library at all. The bridge is built into this test with a resource 1 that the
// test chooses.
#include <cstdlib>

#include <gtest/gtest.h>

#include "bridge/dll_interface2.h"
#include "bridge/host_services.h"
#include "resources/engine_resource.h"
#include "tests/support/engine_library.h"

namespace {

std::vector<unsigned char> carried;   // what resource 1 holds in this test

struct broken_fixture : testing::Test {
    scratch_dir dir;
    std::vector<QString> messages;

    void SetUp() override
    {
        setenv("TMPDIR", dir.path.c_str(), 1);
        control_host_services().message_box = [this](const QString &caption, const QString &text) {
            EXPECT_EQ(caption, QStringLiteral("ZOR IR3 Eredur IDA 1.0.0"));
            messages.push_back(text);
        };
    }
    void TearDown() override
    {
        bridge() = bridge_state{};
        unsetenv("TMPDIR");   // the scratch folders of later tests go to the system's
    }
};

}   // namespace

resource_bytes control_resource(int id)
{
    if (id != 1)
        return {nullptr, 0};
    return {carried.data(), carried.size()};
}

TEST_F(broken_fixture, LibraryWithoutTheEntry)
{
    carried = read_file(DOVIV3_NO_ENTRY_LIBRARY);
    LoadEngine(false);
    ASSERT_EQ(messages, std::vector<QString>{QStringLiteral("error locating the interface1 function ")});
    EXPECT_FALSE(bridge().EngineLoaded);
    EXPECT_NE(bridge().EngineHandle, nullptr);   // the library stays loaded
    EXPECT_EQ(CallEngineStrings("bstatus", "test", "argumento--1", "argumento--2"), 0);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back(), QStringLiteral("error locating the interface1 function "));
    LoadEngine(false);   // not loaded: the next method tries again
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(broken_fixture, BytesThatAreNoLibrary)
{
    carried.assign(4096, 0x5A);
    LoadEngine(false);
    ASSERT_EQ(messages, std::vector<QString>{QStringLiteral("error loading the dll")});
    EXPECT_EQ(bridge().EngineHandle, nullptr);
    QString command = QStringLiteral("gettimeplay"), first(255, QLatin1Char(' ')), second = QStringLiteral("x");
    EXPECT_EQ(CallEngineBuffers(command, first, second, 0), 0);
    EXPECT_EQ(first, QString(255, QLatin1Char(' ')));   // untouched
    EXPECT_EQ(command, QStringLiteral("gettimeplay"));
    EXPECT_EQ(CallEngineValues("setcontrolplayer", -1, 0, 0), 0);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.back(), QStringLiteral("error loading the dll"));
}
