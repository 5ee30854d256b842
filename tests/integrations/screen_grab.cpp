// tests/integrations/screen_grab.cpp
// screen_grab FILE.png: saves what the X display shows, for the tests that start a program
// under Xvfb and keep a picture of it for a person to look at.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2 || QGuiApplication::primaryScreen() == nullptr)
        return 2;
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
