// apps/doviv3/conversion_run.h
// Conversions in this process, one file after another, each a DOVIV3Conversion followed to
// its end: the progress bar (or a batch's report lines), the engine's lines kept to explain a
// failure, the outcome, and an interruption by a signal, which closes the run so its file
// keeps what was written.
#pragma once

#include <QList>
#include <QStringList>

#include "apps/doviv3/conversion_target.h"

class DOVIV3Conversion;

struct settings {
    QStringList engine_options;   // packed, at most ENGINE_OPTION_SLOTS words
    bool starts_late = false;     // a start time was given, which may lie past the end
    bool verbose = false;         // show the engine's own lines
    bool progress = false;        // draw a progress bar (standard error is a terminal)
    bool report = false;          // tell a batch's parent the progress (batch_conversion.h)
};

// Converts the files in turn, until one is interrupted; answers the exit code.
int convert_all(const QList<conversion> &jobs, settings how);

// Why a conversion did not start, in one error line.
void print_refusal(const DOVIV3Conversion &run, const QString &input);
