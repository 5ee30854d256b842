// apps/doviv3/play_keys.cpp
#include "apps/doviv3/play_keys.h"

#include <algorithm>
#include <cstring>

#include "play_keys_table.h"

QString play_keys_text(const QString &indent)
{
    std::size_t width = 0;
    for (const play_key &entry : PLAY_KEYS)
        width = std::max(width, std::strlen(entry.key));
    QString text;
    for (const play_key &entry : PLAY_KEYS)
        text += QStringLiteral("%1%2  %3\n")
                    .arg(indent, QString::fromUtf8(entry.key).leftJustified(static_cast<int>(width)),
                         QString::fromUtf8(entry.what));
    return text;
}
