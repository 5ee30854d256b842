// tests/control/track_tags_test.cpp
// The tags the control reads from a file as it opens it, from the fixtures' ID3 tags of both
// versions, and the caption the programs make of them.
#include <sys/stat.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "apps/common/track_caption.h"
#include "control/track_tags.h"
#include "test_paths.h"

namespace {

QString fixture(const char *name) { return QStringLiteral(DOVIV3_FIXTURES "/") + QLatin1String(name); }

QString tag(const track_tags &tags, const char *key)
{
    return tags.meta_data.value(QLatin1String(key)).toString();
}

}   // namespace

TEST(TrackTags, ReadFromEitherVersionOrNone)
{
    struct row {
        const char *file;
        const char *title, *artist, *album, *caption;
    };
    const row rows[] = {
        {"l3_id3v2.mp3", "doviv3 title", "doviv3 artist", "doviv3 album", "doviv3 artist - doviv3 title"},
        {"l3_id3v1.mp3", "doviv3 title", "doviv3 artist", "", "doviv3 artist - doviv3 title"},
        {"l3_cbr128_44k_stereo.mp3", "", "", "", "l3_cbr128_44k_stereo.mp3"},
        {"no-such-file.mp3", "", "", "", "no-such-file.mp3"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        const track_tags tags = read_track_tags(fixture(r.file));
        EXPECT_EQ(tag(tags, "title"), QString::fromUtf8(r.title));
        EXPECT_EQ(tag(tags, "artist"), QString::fromUtf8(r.artist));
        EXPECT_EQ(tag(tags, "album"), QString::fromUtf8(r.album));
        EXPECT_EQ(track_caption(tags.meta_data, fixture(r.file)), QString::fromUtf8(r.caption));
    }
    // A named pipe is not opened: reading it would wait for a writer.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const track_tags none = read_track_tags(pipe);
    EXPECT_TRUE(none.meta_data.isEmpty());
    EXPECT_TRUE(none.cover_art.isNull());
}

// The caption from what the tags have: a title or an artist alone stands for the pair.
TEST(TrackTags, CaptionFromWhatTheTagsHave)
{
    struct row {
        const char *name;
        QVariantMap meta;
        const char *caption;
    };
    const row rows[] = {
        {"both", {{"title", QStringLiteral("T")}, {"artist", QStringLiteral("A")}}, "A - T"},
        {"title only", {{"title", QStringLiteral("T")}}, "T"},
        {"artist only", {{"artist", QStringLiteral("A")}}, "A"},
        {"album only", {{"album", QStringLiteral("B")}}, "file.mp3"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(track_caption(r.meta, QStringLiteral("/music/file.mp3")), QString::fromUtf8(r.caption));
    }
}
