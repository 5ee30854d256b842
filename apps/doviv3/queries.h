// apps/doviv3/queries.h
// "doviv3 info" and "doviv3 devices": what the control answers about a file and the
// audio devices.
#pragma once

#include <QString>

int run_info(const QString &file);
int run_devices();
