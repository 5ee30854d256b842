// engine/api/engine_main.h
#pragma once

// The engine main routine: parses the run's options and plays its file operands. Runs on
// the playback thread. Answers 0, or 4 when any file or the output failed.
int engine_main(int argc, char **argv);
