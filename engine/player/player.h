// engine/player/player.h
// A run of the player: the output opened once, the file list played, the output finished.
#pragma once

#include "engine/player/player_state.h"

// Plays player.file_list through player.output.module. Answers 0, or -1 when the output or
// any file failed.
int player_run(player_state &player);
