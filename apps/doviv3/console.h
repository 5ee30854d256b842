// apps/doviv3/console.h
// Plain terminal output for the doviv3 program: error lines, exit codes, line rewriting.
#pragma once

#include <cstdio>

#include <QString>

// Exit codes of every subcommand.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;   // a file failed, no device, bad input
inline constexpr int EXIT_USAGE = 2;

// Writes text as is (locale encoding) and flushes, so partial lines show at once.
void write_text(std::FILE *stream, const QString &text);

// One error line on stderr: "doviv3: <message>".
void print_error(const QString &message);

// The usage of every subcommand.
QString usage_text();
// The error line and the usage on stderr; answers EXIT_USAGE.
int usage_error(const QString &message);

bool is_terminal(std::FILE *stream);

// Columns of the terminal behind stream; 80 when it does not say.
int terminal_columns(std::FILE *stream);

// A bar of width cells, filled to percent (clamped to 0..100): "[#####-----]".
QString progress_bar(int percent, int width);
