// tests/apps/track_tags_test.cpp
// The tags the host programs show, read from the fixtures' ID3 tags of both versions.
#include <sys/stat.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "apps/common/track_tags.h"

namespace {

QString fixture(const char *name) { return QStringLiteral(DOVIV3_FIXTURES "/") + QLatin1String(name); }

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
        const TrackTags tags = readTrackTags(fixture(r.file));
        EXPECT_EQ(tags.title, QString::fromUtf8(r.title));
        EXPECT_EQ(tags.artist, QString::fromUtf8(r.artist));
        EXPECT_EQ(tags.album, QString::fromUtf8(r.album));
        EXPECT_EQ(trackCaption(tags, fixture(r.file)), QString::fromUtf8(r.caption));
    }
    // A named pipe is not opened: reading it would wait for a writer.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(readTrackTags(pipe).isEmpty());
}
