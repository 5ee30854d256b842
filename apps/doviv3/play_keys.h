// apps/doviv3/play_keys.h
// The keys of "doviv3 play", as the help, the h key and the manual page tell them: all from
// the one table in play_keys.tsv.
#pragma once

#include <QString>

// One line per key, "INDENTkey   what it does\n", the descriptions in one column.
QString play_keys_text(const QString &indent);
