// control/engine_answers.cpp
#include "control/engine_answers.h"

#include "control/control_engine.h"

namespace {

// The layer as the engine numbers it (layer - 1), in the texts of GetMP3Layer; empty for
// anything else (-1: no frame yet).
QString layer_text(qint32 layer)
{
    switch (layer) {
    case 0: return QStringLiteral("I");
    case 1: return QStringLiteral("II");
    case 2: return QStringLiteral("III");
    default: return {};
    }
}

}   // namespace

// The layer is asked before the status: an engine that is idle may still publish the last
// run's layer, and the status decides whether it counts.
QString layer_answer()
{
    const qint32 layer = engine_command("layer");
    if (engine_command("bstatus") == 0)
        return {};
    return layer_text(layer);
}

// Numbered as libmad numbers channel modes; asked before the status, like the layer.
QString stereo_mode_answer()
{
    const qint32 mode = engine_command("mode");
    if (engine_command("bstatus") == 0)
        return {};
    return mode_text(mode);
}

QString time_answer(const char *command)
{
    return QString::fromStdString(::engine_time_text(engine(), command));
}

QString mpeg_version_answer(qint32 version)
{
    switch (version) {
    case 10: return QStringLiteral("1");
    case 20: return QStringLiteral("2");
    case 25: return QStringLiteral("2.5");
    default: return {};
    }
}

// The engine keeps the device number of the first request and writes that device's name,
// zero-terminated, into a buffer of 255 NULs; the name ends at the first NUL.
QString device_name_answer(qint32 DevNum)
{
    engine_value("getnamedevice1", DevNum);
    QString word = QStringLiteral("getnamedevice2");
    QString buffer(255, QChar(0));
    QString second = QStringLiteral(" ");
    CallEngineBuffers(word, buffer, second, 0);
    return buffer.left(buffer.indexOf(QChar(0)));
}
