// doviv3-qml-example [FILE] [--screenshot PNG]: a window of play/pause, a position slider, the
// time, the title, the artist and the cover, over Mp3Player (import Doviv3). FILE plays at once. --screenshot saves a picture of
// the window 1.5 s after it opens, then quits.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

constexpr int SCREENSHOT_DELAY_MS = 1500;   // long enough for a file to be heard, and shown playing

void save_screenshot_later(QQuickWindow *window, const QString &path)
{
    QTimer::singleShot(SCREENSHOT_DELAY_MS, window, [window, path] {
        const bool saved = window->grabWindow().save(path);
        if (!saved)
            qCritical("could not save %s", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

}   // namespace

int main(int argc, char **argv)
{
    // A QApplication, not a QGuiApplication: the control under Mp3Player is a QWidget.
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays an MP3 file with the Doviv3 QML module."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The MP3 file to play."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window and quit."),
                                        QStringLiteral("png"));
    parser.addOption(screenshot);
    parser.process(app);
    const QStringList files = parser.positionalArguments();

    QQmlApplicationEngine engine;
    // As a url, as a FileDialog or a DropArea would hand it over.
    const QUrl file = files.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(files.first()).absoluteFilePath());
    engine.setInitialProperties({{QStringLiteral("file"), file}});
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;   // the engine has said why (a missing import path is the usual reason)

    if (parser.isSet(screenshot)) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (window == nullptr)
            return 1;
        save_screenshot_later(window, parser.value(screenshot));
    }
    return QApplication::exec();
}
