// apps/common/failure_text.cpp
#include "apps/common/failure_text.h"

#include "bridge/bridge_error.h"

QString failure_text(const std::exception &error)
{
    // Only a bridge_error carries a number; any other exception gives just its what() text, read
    // in the local 8-bit encoding.
    if (const auto *bridge_failure = dynamic_cast<const bridge_error *>(&error))
        return QStringLiteral("error %1: %2").arg(bridge_failure->number).arg(bridge_failure->description);
    return QStringLiteral("unexpected error: %1").arg(QString::fromLocal8Bit(error.what()));
}
