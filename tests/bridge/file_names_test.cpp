// tests/bridge/file_names_test.cpp
// The name codec of the bridge: any bytes a file system holds come back unchanged from the
// QString they decode to, valid UTF-8 decodes as text, and text encodes as UTF-8.
#include <ostream>

#include <gtest/gtest.h>

#include "bridge/file_names.h"

namespace {

// A QString from UTF-16 code units, lone surrogates included (which no literal may hold).
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t unit : list)
        text += QChar(unit);
    return text;
}

struct bytes_row {
    const char *name;
    QByteArray bytes;
    QString decoded;
};

void PrintTo(const bytes_row &row, std::ostream *out) { *out << row.name; }

class FileNameBytes : public testing::TestWithParam<bytes_row>
{
};

TEST_P(FileNameBytes, DecodeAsExpectedAndEncodeBackToTheSameBytes)
{
    const bytes_row &row = GetParam();
    EXPECT_EQ(decode_file_name(row.bytes), row.decoded);
    EXPECT_EQ(encode_file_name(decode_file_name(row.bytes)), row.bytes);
}

const bytes_row bytes_rows[] = {
    {"Ascii", "song-1.mp3", QStringLiteral("song-1.mp3")},
    {"Utf8Accents", "caf\xc3\xa9.mp3", QStringLiteral("café.mp3")},
    {"Utf8ThreeBytes", "\xe5\xa3\xb0.mp3", QStringLiteral("声.mp3")},
    {"Utf8AboveTheBasicPlane", "\xf0\x9f\x92\x80", QStringLiteral("\U0001F480")},
    {"Latin1Accent", "caf\xe9.mp3", QStringLiteral("caf") + units({0xDCE9}) + QStringLiteral(".mp3")},
    {"ByteFF", "\xff", units({0xDCFF})},
    {"StrayContinuation", "a\x80" "b", QStringLiteral("a") + units({0xDC80}) + QStringLiteral("b")},
    {"CutShortSequence", "\xe5\xa3", units({0xDCE5, 0xDCA3})},
    {"LeadThenAscii", "\xc3" "A", units({0xDCC3}) + QStringLiteral("A")},
    {"OverlongSlash", "\xc0\xaf", units({0xDCC0, 0xDCAF})},
    {"EncodedSurrogate", "\xed\xb3\xbf", units({0xDCED, 0xDCB3, 0xDCBF})},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
    {"InvalidBeforeValid", "\xff\xc3\xa9", units({0xDCFF}) + QStringLiteral("é")},
    {"ValidCharacterThenEscape", "\xf0\x9f\x92\x80\x80",
     QStringLiteral("\U0001F480") + units({0xDC80})},
};

INSTANTIATE_TEST_SUITE_P(Names, FileNameBytes, testing::ValuesIn(bytes_rows),
                         [](const testing::TestParamInfo<bytes_row> &info) { return std::string(info.param.name); });

// Text that did not come from bytes: what a user typed, or a host's own string.
TEST(FileNameText, EncodesAsUtf8AndLoneSurrogatesOutsideTheEscapesAsQuestionMarks)
{
    const QString typed = QStringLiteral("Ölgemälde – 声音 \U0001F3B5.mp3");
    EXPECT_EQ(encode_file_name(typed), typed.toUtf8());
    EXPECT_EQ(decode_file_name(encode_file_name(typed)), typed);
    EXPECT_EQ(encode_file_name(units({'a', 0xD800, 'b', 0xDC7F})), QByteArray("a?b?"));
}

TEST(FileNameText, ArgumentsAreDecodedAsNamesAfterTheProgramsOwn)
{
    char program[] = "doviv3", plain[] = "a.mp3", latin1[] = "\xe9t\xe9.mp3";
    char *argv[] = {program, plain, latin1, nullptr};
    const QStringList words = decode_arguments(3, argv);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0], QStringLiteral("a.mp3"));
    EXPECT_EQ(encode_file_name(words[1]), QByteArray(latin1));
}

}   // namespace
