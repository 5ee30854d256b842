// tests/control/conversion_answers_test.cpp
// DOVIV3Conversion describes a run's stream as DOVIV3's query methods answer it, so a host
// without a widget (the terminal program's info) prints what the control would: each row
// holds a file at its first frame and compares the two, and both with what the file is.
#include <string>

#include <gtest/gtest.h>

#include "control/doviv3.h"
#include "control/doviv3_conversion.h"
#include "tests/control/control_host.h"

namespace {

// Each wait on the held run gives up after this many milliseconds, so a stalled engine fails the
// row instead of hanging it.
constexpr int WAIT_LIMIT_MS = 20000;

// One fixture and what its first frame should describe: the layer as Roman numerals, the mode as
// the text the control answers, and whether the stream is VBR.
struct stream_row {
    const char *file;
    const char *mpeg_version;
    const char *layer;
    qint32 sample_rate;
    const char *stereo_mode;
    bool vbr;
};

const stream_row stream_rows[] = {
    {"l3_cbr128_44k_stereo.mp3", "1", "III", 44100, "stereo", false},
    {"l3_vbr_44k_joint.mp3", "1", "III", 44100, "joint stereo", true},
    {"l3_mpeg25_8k_mono.mp3", "2.5", "III", 8000, "single channel", false},
    {"l2_192k_48k_dual.mp3", "1", "II", 48000, "dual channel", false},
};

// Names a failing row by its file.
void PrintTo(const stream_row &row, std::ostream *out) { *out << row.file; }

class ConversionAnswers : public testing::TestWithParam<stream_row> {};

TEST_P(ConversionAnswers, StreamIsWhatTheControlAnswers)
{
    const stream_row &row = GetParam();
    host_services_recorder services;
    DOVIV3 control;
    // The trailing true starts a held run, which the checks below expect to keep running at its
    // first frame until it is closed.
    const DOVIV3Conversion held = DOVIV3Conversion::start(QString::fromStdString(fixture_path(row.file)),
                                                          QStringLiteral("null:"), {QStringLiteral("--tty-control")}, true);
    ASSERT_NE(held.run(), 0);
    // Described comes before LengthFinal, and both must hold while the run is still open, so the
    // control's answers are read from a live stream.
    ASSERT_TRUE(held.waitUntil(DOVIV3Conversion::Described, WAIT_LIMIT_MS));
    ASSERT_TRUE(held.progress().described) << "the run ended without a frame";
    ASSERT_TRUE(held.waitUntil(DOVIV3Conversion::LengthFinal, WAIT_LIMIT_MS));
    EXPECT_TRUE(held.progress().lengthFinal);
    EXPECT_FALSE(held.waitEnded(1)) << "a held run ends only when closed";

    const DOVIV3Conversion::Stream stream = held.stream();
    EXPECT_EQ(stream.mpegVersion, QString::fromLatin1(row.mpeg_version));
    EXPECT_EQ(stream.layer, QString::fromLatin1(row.layer));
    EXPECT_EQ(stream.sampleRate, row.sample_rate);
    EXPECT_EQ(stream.stereoMode, QString::fromLatin1(row.stereo_mode));
    EXPECT_EQ(stream.vbr, row.vbr);
    EXPECT_GT(stream.bitrate, 0);
    EXPECT_GT(stream.lengthMs, 0);
    // The control's methods ask the engine the same, whoever started the run.
    EXPECT_EQ(stream.layer, control.GetMP3Layer());
    EXPECT_EQ(stream.bitrate, control.GetBitrate());
    EXPECT_EQ(stream.vbr, control.IsVBR());
    EXPECT_EQ(stream.sampleRate, control.GetSampleRate());
    EXPECT_EQ(stream.stereoMode, control.GetStereoMode());
    EXPECT_EQ(stream.lengthBytes, control.GetLength());
    EXPECT_EQ(stream.lengthMs, control.GetMP3LengthTime());
    EXPECT_EQ(stream.lengthText, control.GetTimeMP3String());
    // No control method answers the MPEG version, so the run's progress report is the second
    // source compared.
    EXPECT_EQ(stream.mpegVersion, held.progress().mpegVersion);

    // Closing ends a held run as Converted, and waitUntil on an ended run returns true at once.
    held.close();
    ASSERT_TRUE(held.waitEnded(WAIT_LIMIT_MS));
    EXPECT_EQ(held.outcome(), DOVIV3Conversion::Converted);
    EXPECT_TRUE(held.waitUntil(DOVIV3Conversion::Described, WAIT_LIMIT_MS)) << "an ended run waits for nothing";
    // Once the run has ended, the stream answers empty texts and zeros.
    const DOVIV3Conversion::Stream after = held.stream();
    EXPECT_TRUE(after.layer.isEmpty() && after.stereoMode.isEmpty() && after.mpegVersion.isEmpty());
    EXPECT_EQ(after.bitrate, 0);
    EXPECT_EQ(after.lengthMs, 0);
    EXPECT_TRUE(services.messages.empty());
}

// Test names are cut at the first dot, since a dot may not appear in one: "l2_192k_48k_dual.mp3"
// becomes "l2_192k_48k_dual".
INSTANTIATE_TEST_SUITE_P(Rows, ConversionAnswers, testing::ValuesIn(stream_rows),
                         [](const testing::TestParamInfo<stream_row> &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}   // namespace
