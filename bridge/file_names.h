// bridge/file_names.h
// The file-name codec is part of what hosts are given: it is declared in the installed
// header beside the control, and implemented here in the bridge (file_names.cpp).
#pragma once

#include "control/doviv3_file_names.h"
