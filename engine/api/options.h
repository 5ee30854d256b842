// engine/api/options.h
// The run's command-line options: every run of the engine parses its own argument vector
// with glibc's getopt_long (argument permutation, abbreviations, "--").
#pragma once

#include <mad.h>

#include "engine/player/player_state.h"

// Fixed name in slot 0 of every run's argument vector; used only in messages.
inline constexpr const char *PROGRAM_NAME = "doviv3";

// Parses argv[1..argc) into the player record, reporting bad values on standard error as
// "doviv3: text". Answers the index of the first file operand in argv (argv is permuted so
// that the operands follow the options); when no operand remains it prints the usage lines
// and answers argc. Parsing starts afresh on every call.
int options_parse(player_state &player, int argc, char **argv);

#include "engine/shared/option_values.h"
