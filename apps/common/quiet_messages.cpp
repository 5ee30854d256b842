// apps/common/quiet_messages.cpp
#include "apps/common/quiet_messages.h"

#include <QString>
#include <QtGlobal>

namespace {

// The handler that was installed before this one, kept so that every message not dropped still
// reaches it.
QtMessageHandler next_handler = nullptr;

void without_runtime_folder_notice(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    // Any message other than that one warning goes on to the handler kept at install time; with
    // none kept, it is dropped.
    if (next_handler)
        next_handler(type, context, text);
}

}   // namespace

void drop_runtime_folder_notice()
{
    next_handler = qInstallMessageHandler(without_runtime_folder_notice);
}
