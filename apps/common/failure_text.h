// apps/common/failure_text.h
// How the programs tell of a failure that a control method or the bridge throws (a bridge
// error such as 70 or 5001, or anything else): one line, which the program prints or shows
// instead of letting the exception end it.
#pragma once

#include <exception>

#include <QString>

// "error 70: Unable to create the destination folder /tmp/doviv3-1000/" for a bridge error;
// "unexpected error: " and the exception's own text for any other.
QString failure_text(const std::exception &error);
