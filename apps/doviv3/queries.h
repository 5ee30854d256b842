// apps/doviv3/queries.h
// "doviv3 info" and "doviv3 devices": what a file holds and which audio devices there are.
#pragma once

#include <QStringList>

// words are those after the command's name. Each answers the exit code.
int run_info(const QStringList &words);
int run_devices(const QStringList &words);

// The devices the control counts (DOVIV3Conversion::audioDeviceCount), or -1 after telling
// why there are none: the line names each audio system tried and why it could not play.
int count_audio_devices();
