// apps/doviv3-player/main.cpp
// doviv3-player [FILE...]: the demo window for the DOVIV3 control; the files given make its
// queue, and the first plays at once.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "apps/common/quiet_messages.h"
#include "apps/doviv3-player/player_window.h"
#include "control/doviv3_file_names.h"

int main(int argc, char **argv)
{
    drop_runtime_folder_notice();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("doviv3-player"));
    // Ties the windows to the installed menu entry, whose icon a desktop then shows for them;
    // the window icon is the same one, where Qt can read SVG.
    QGuiApplication::setDesktopFileName(QStringLiteral("doviv3-player"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("doviv3-player")));
    PlayerWindow window;
    window.show();
    // The name as the file system's bytes, so one that is not UTF-8 still names its file.
    const QStringList arguments = decode_arguments(argc, argv);
    window.playQueue(arguments);
    return QApplication::exec();
}
