// apps/doviv3-player/stored_names.cpp
#include "apps/doviv3-player/stored_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <QUrl>

#include "control/doviv3_file_names.h"

namespace {

// Uses lstat, which does not follow links, so a symbolic link whose target is missing still counts
// as naming something.
bool names_something(const QByteArray &path)
{
    struct stat status;
    return lstat(path.constData(), &status) == 0;
}

// The entry of folder ("" for the current one) that Qt shows as shown; empty unless exactly
// one entry does.
QByteArray entry_shown_as(const QByteArray &folder, const QString &shown)
{
    // An empty folder means the current directory; this happens when the first part of a relative
    // name is looked up.
    DIR *listing = opendir(folder.isEmpty() ? "." : folder.constData());
    if (listing == nullptr)
        return {};
    QByteArray found;
    int matches = 0;
    while (const dirent *entry = readdir(listing)) {
        if (QFile::decodeName(entry->d_name) == shown) {
            found = entry->d_name;
            ++matches;
        }
    }
    closedir(listing);
    // Names that differ only in their invalid bytes all show the same text, so more than one match
    // is ambiguous and gives empty, as does no match.
    return matches == 1 ? found : QByteArray();
}

}   // namespace

QString stored_name(const QString &name)
{
    if (!name.contains(QChar::ReplacementCharacter) || names_something(encode_file_name(name)))
        return name;
    QByteArray path;
    const QStringList parts = name.split(QLatin1Char('/'));
    // Path collects the bytes found on disk so far, so each lookup runs inside folders that really
    // exist.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        QByteArray part = encode_file_name(parts[i]);
        if (parts[i].contains(QChar::ReplacementCharacter) && !names_something(path + part)) {
            part = entry_shown_as(path, parts[i]);
            // When a part cannot be matched to exactly one entry, the whole name is returned
            // unchanged.
            if (part.isEmpty())
                return name;
        }
        path += part;
    }
    return decode_file_name(path);
}

QString stored_name_of(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // Decodes the fully encoded path itself rather than Qt's decoded form, so "%E9" stays the
    // single byte 0xE9.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return stored_name(decode_file_name(bytes));
}
