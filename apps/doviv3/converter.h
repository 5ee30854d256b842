// apps/doviv3/converter.h
// "doviv3 convert": converts files through the engine's conversion form, called through
// the bridge.
#pragma once

#include <QStringList>

// args are the words after "convert": IN OUT [OPTION [OPTION]], or --to DIR FILE...
// Answers the exit code.
int run_convert(const QStringList &args);
