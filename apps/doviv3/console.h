// apps/doviv3/console.h
// Plain terminal output for the doviv3 program: error lines, exit codes, line rewriting.
#pragma once

#include <cstdio>

#include <QString>

class QCommandLineParser;

// Exit codes of every subcommand.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;   // a file failed, no device, bad input
inline constexpr int EXIT_USAGE = 2;

// Writes text as is (UTF-8, a file name with its own bytes: file_names.h) and flushes, so
// partial lines show at once.
void write_text(std::FILE *stream, const QString &text);

// The program's own standard error: the terminal's, also while the engine's lines are
// captured (engine_log.h).
std::FILE *error_stream();

// One error line on stderr: "doviv3: <message>".
void print_error(const QString &message);

// The usage of every subcommand.
QString usage_text();
// The error line and the usage on stderr; answers EXIT_USAGE.
int usage_error(const QString &message);

// What a subcommand's help says besides its options.
struct command_help {
    const char *name;          // "convert"
    QString synopsis;          // the usage line(s), each ending in a newline
    QString description;       // what the command does, above its options
};

// Parses a subcommand's words with parser, which holds the command's own options; -h and
// --help are added here. Answers -1 when the command should go on; else the exit code after
// printing the help (EXIT_OK) or the error and the synopsis (EXIT_USAGE).
int parse_command_line(QCommandLineParser &parser, const command_help &help, const QStringList &words);
// A usage error found after parsing: the error line and the synopsis on stderr; answers
// EXIT_USAGE.
int command_usage_error(const command_help &help, const QString &message);

bool is_terminal(std::FILE *stream);

// Columns of the terminal behind stream; 80 when it does not say.
int terminal_columns(std::FILE *stream);

// A bar of width cells, filled to percent (clamped to 0..100): "[#####-----]".
QString progress_bar(int percent, int width);
