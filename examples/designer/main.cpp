// A host built from a Designer form: plays the file named on the command line and quits after
// Finished, or with the error number after ErrorCode, or with 1 when the control cannot reach
// its engine.
#include <exception>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <doviv3.h>

#include "ui_player_form.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWidget window;
    Ui::PlayerForm form;
    form.setupUi(&window);
    QObject::connect(form.player, &DOVIV3::Finished, &app, &QApplication::quit);
    QObject::connect(form.player, &DOVIV3::ErrorCode, &app, [](qint32 &number, QString &description) {
        qCritical("ErrorCode %d: %s", number, qPrintable(description));
        QApplication::exit(number);
    });
    window.show();
    const QString file = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, form.player, [&form, file] {   // once exec runs
        try {
            form.player->PlayMP3(file);
        } catch (const std::exception &error) {   // the engine cannot be written or loaded
            qCritical("%s", error.what());
            QApplication::exit(1);
        }
    });
    return QApplication::exec();
}
