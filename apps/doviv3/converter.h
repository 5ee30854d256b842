// apps/doviv3/converter.h
// "doviv3 convert": converts files through the control library's conversion interface
// (DOVIV3Conversion), in this process or in a batch of processes.
#pragma once

#include <QStringList>

// words are those after "convert": [OPTIONS] IN OUT, or [OPTIONS] --to DIR FILE...
// Answers the exit code.
int run_convert(const QStringList &words);
