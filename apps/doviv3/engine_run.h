// apps/doviv3/engine_run.h
// A run of the engine's own command-line form, started through the bridge: a conversion,
// or a file decoded to the null output and held at its first frame so its stream can be
// described without an audio device.
#pragma once

#include <QString>
#include <QStringList>

// One of the engine's commands with no argument ("bstatus", "posicao", "bresult", ...).
qint32 engine_command(const QString &command);

// Whether a run is active.
bool engine_busy();

// Closes any run and waits for the engine to be idle; answers false when it stays busy.
bool engine_stop();

// Starts a run of input to output ("-o" is added) with at most two more option words; held
// at its first frame when paused. Answers false after printing why it could not start.
bool engine_start_run(const QString &input, const QString &output, const QStringList &options, bool paused);
