// install_host FILE: plays FILE with the installed DOVIV3 control and exits after Finished,
// with the error number when the control reports ErrorCode, or with 1 when the control cannot
// reach its engine.
#include <exception>

#include <QApplication>
#include <QTimer>
#include <doviv3.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DOVIV3 player;
    QObject::connect(&player, &DOVIV3::Finished, &app, &QApplication::quit);
    QObject::connect(&player, &DOVIV3::ErrorCode, &app, [](qint32 &number, QString &description) {
        qCritical("ErrorCode %d: %s", number, qPrintable(description));
        QApplication::exit(number);
    });
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTimer::singleShot(0, &player, [&player, file] {   // once exec runs
        try {
            player.PlayMP3(file);
        } catch (const std::exception &error) {   // the engine cannot be written or loaded
            qCritical("%s", error.what());
            QApplication::exit(1);
        }
    });
    return QApplication::exec();
}
