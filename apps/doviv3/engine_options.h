// apps/doviv3/engine_options.h
// The engine options a conversion takes (-d, -b 24, -m, --start=1:30, ...): declared on the
// command's parser, checked before anything starts, and packed into the engine's two
// argument slots. Flags share one slot as a cluster ("-dmq"), which the engine reads as
// three options, and one short option with a value may close it ("-dmb24").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/shared/engine_constants.h"

class QCommandLineOption;
class QCommandLineParser;

// Argument slots a run has for options beside the input and the output.
inline constexpr qsizetype ENGINE_OPTION_SLOTS = RUN_MAX_WORDS - 2;

// The options for a command's parser.
QList<QCommandLineOption> engine_option_declarations();

// The options given on parser, checked and packed into at most ENGINE_OPTION_SLOTS words,
// with the engine's -g (--gapless) among the flags when gapless. Answers false with error set
// to a line for the user when a value is unusable or the options need more slots than the
// engine has.
bool engine_options_pack(const QCommandLineParser &parser, bool gapless, QStringList &engine_words, QString &error);
