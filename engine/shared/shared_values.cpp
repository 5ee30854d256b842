// engine/shared/shared_values.cpp
#include "engine/shared/shared_values.h"

shared_values shared;
published_values published;
