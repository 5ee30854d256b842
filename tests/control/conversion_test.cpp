// tests/control/conversion_test.cpp
// The conversion interface as an installed host uses it: the control library linked, its
// public headers alone. Each row converts (or refuses) one file and checks how the run ended
// against what was written.
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/doviv3.h"
#include "control/doviv3_conversion.h"
#include "tests/support/engine_library.h"
#include "tests/support/wav_file.h"

namespace {

constexpr int RUN_LIMIT_MS = 20000;

// A message box would wait for a click: any is a failure of the row.
struct no_message_boxes {
    std::vector<QString> shown;
    DOVIV3HostServices saved = DOVIV3::HostServices();
    no_message_boxes()
    {
        DOVIV3::HostServices().message_box = [this](const QString &, const QString &text) { shown.push_back(text); };
    }
    ~no_message_boxes() { DOVIV3::HostServices() = saved; }
};

struct conversion_row {
    const char *name;
    const char *input;       // a fixture, or a name under the scratch folder
    const char *output;      // with "%s" for the scratch folder
    DOVIV3Conversion::Refusal refusal;
    DOVIV3Conversion::Outcome outcome;
    int error;               // outcomeErrno
};

const conversion_row rows[] = {
    {"WavOfAFixture", "l3_mpeg2_22k_mono.mp3", "wav:%s/out.wav", DOVIV3Conversion::NotRefused,
     DOVIV3Conversion::Converted, 0},
    {"MissingInput", "missing.mp3", "wav:%s/out.wav", DOVIV3Conversion::InputUnreadable,
     DOVIV3Conversion::Replaced, 0},
    {"NotMpegAudio", "not_mpeg.bin", "wav:%s/out.wav", DOVIV3Conversion::NotRefused, DOVIV3Conversion::NoAudio, 0},
    {"FullDevice", "l3_mpeg2_22k_mono.mp3", "raw:/dev/full", DOVIV3Conversion::NotRefused,
     DOVIV3Conversion::OutputFailed, ENOSPC},
};

void PrintTo(const conversion_row &row, std::ostream *out) { *out << row.name; }

class ConversionInterface : public testing::TestWithParam<conversion_row> {};

TEST_P(ConversionInterface, EndsAsWritten)
{
    const conversion_row &row = GetParam();
    no_message_boxes boxes;
    scratch_dir dir;
    write_file(dir.file("not_mpeg.bin"), std::vector<unsigned char>(4000, 0x5A));
    const std::string input = std::string(row.input).ends_with(".mp3") && std::string(row.input) != "missing.mp3"
                                  ? fixture_path(row.input)
                                  : dir.file(row.input);
    const QString output = QString::fromLatin1(row.output).replace(QStringLiteral("%s"), QString::fromStdString(dir.path));
    const DOVIV3Conversion run = DOVIV3Conversion::start(QString::fromStdString(input), output, {QStringLiteral("-d")});
    EXPECT_EQ(run.refusal(), row.refusal);
    EXPECT_EQ(run.run() != 0, row.refusal == DOVIV3Conversion::NotRefused);
    ASSERT_TRUE(run.waitEnded(RUN_LIMIT_MS));
    EXPECT_EQ(run.outcome(), row.outcome);
    EXPECT_EQ(run.outcomeErrno(), row.error);
    EXPECT_FALSE(run.progress().running);
    if (row.outcome == DOVIV3Conversion::Converted) {
        // The bytes the engine makes of the fixture through its own entry, with the same -d.
        const std::vector<unsigned char> made = read_file(dir.file("out.wav"));
        EXPECT_EQ(made, read_file(fixture_conversion(row.input)));
        // What the run says its output took is what the file's header says it holds.
        const wav_file wav = wav_read(dir.file("out.wav"));
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(run.writtenMs(), qint64{wav.data_length} * 1000 / wav.bytes_per_second);
    } else if (row.outcome != DOVIV3Conversion::OutputFailed) {
        EXPECT_EQ(run.writtenMs(), 0);
    }
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(DOVIV3Conversion::releaseEngine());
}

INSTANTIATE_TEST_SUITE_P(Rows, ConversionInterface, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<conversion_row> &info) { return std::string(info.param.name); });

// A held run stops at its first frame: the stream is described while it holds, a close ends
// it as converted, and a later start replaces it.
TEST(ConversionInterfaceHeld, DescribesUntilClosed)
{
    no_message_boxes boxes;
    const QString input = QString::fromStdString(fixture_path("l3_mpeg2_24k_joint.mp3"));
    const DOVIV3Conversion held =
        DOVIV3Conversion::start(input, QStringLiteral("null:"), {QStringLiteral("--tty-control")}, true);
    ASSERT_NE(held.run(), 0);
    DOVIV3Conversion::Progress now = held.progress();
    for (int asks = 0; asks < 2000 && now.running && !now.described; ++asks, now = held.progress())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(now.running);
    EXPECT_TRUE(now.described);
    EXPECT_EQ(now.mpegVersion, QStringLiteral("2"));
    EXPECT_EQ(held.outcome(), DOVIV3Conversion::Running);
    EXPECT_FALSE(DOVIV3Conversion::releaseEngine()) << "a run is active";
    held.close();
    ASSERT_TRUE(held.waitEnded(RUN_LIMIT_MS));
    EXPECT_EQ(held.outcome(), DOVIV3Conversion::Converted);

    const DOVIV3Conversion next = DOVIV3Conversion::start(input, QStringLiteral("null:"), {});
    ASSERT_NE(next.run(), 0);
    EXPECT_EQ(held.outcome(), DOVIV3Conversion::Replaced);
    EXPECT_FALSE(held.progress().running);
    ASSERT_TRUE(next.waitEnded(RUN_LIMIT_MS));
    EXPECT_EQ(next.outcome(), DOVIV3Conversion::Converted);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(DOVIV3Conversion::releaseEngine());
}

}   // namespace
