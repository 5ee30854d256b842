// apps/doviv3/batch_conversion.h
// "doviv3 convert --jobs N": several files at once, each converted by a process of this
// program of its own. The engine runs one file at a time per process, and a fresh process
// starts from the engine's initial state, so every file gets the bytes a conversion of it
// alone makes. The processes tell their progress on standard output (BATCH_REPORT_OPTION);
// this side draws one line for the whole batch and relays what each says on its error output.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The hidden convert option of a process started here: it reports on standard output, one
// line each, "made DEVICE INODE PATH" once its staged output file is made (PATH percent-encoded)
// and "at POSITION SECONDS" (input bytes read, audio seconds converted) while it runs.
inline constexpr const char BATCH_REPORT_OPTION[] = "batch-report";

struct batch_file {
    QString input;
    QString output;
};

// Converts files, jobs at once. option_words are the convert options every process gets
// before its input and output (engine options, --verbose). Answers the exit code: 0, 1 when a
// file failed, 130 when a signal stopped the batch.
int convert_in_processes(const QList<batch_file> &files, const QStringList &option_words, int jobs);
