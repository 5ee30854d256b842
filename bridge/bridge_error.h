// bridge/bridge_error.h
// The failures the bridge raises, which end the calling control method: a number and the
// text ErrorCode gives for it. Every part of the bridge throws them, and the control's tick
// and the programs catch them, so they live apart from the routines that raise them.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <QString>

#include "bridge/bridge_export.h"
#include "resources/version_record.h"

// A failure raised by the bridge that ends the calling control method (numbers 70 and 5001).
struct DOVIV3_BRIDGE_API bridge_error : std::runtime_error {
    int32_t number;
    QString description;
    bridge_error(int32_t n, const QString &text) : std::runtime_error(text.toStdString()), number(n), description(text) {}
};

// Bridge error 5001; a reason, when given, follows the description after ": ".
inline bridge_error unexpected_bridge_error(const QString &reason = {})
{
    QString text = QStringLiteral("Unexpected error , please contact the developer ") + QString::fromLatin1(maker_support_address);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return bridge_error(5001, text);
}
