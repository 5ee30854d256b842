// apps/doviv3/converter.h
// "doviv3 convert": converts files through the engine's conversion form, called through
// the bridge.
#pragma once

#include <QStringList>

// words are those after "convert": [OPTIONS] IN OUT, or [OPTIONS] --to DIR FILE...
// Answers the exit code.
int run_convert(const QStringList &words);
