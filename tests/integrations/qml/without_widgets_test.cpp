// tests/integrations/qml/without_widgets_test.cpp
// Mp3Player in a program that made only a QGuiApplication: the control is a QWidget and
// cannot exist there. The object is still made, says why it cannot play, and every method
// throws a script error naming the need; nothing reaches a control, and nothing crashes.
#include <cstdlib>

#include <QGuiApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include "tests/integrations/qml/qml_snippet.h"

namespace {

QStringList warnings;

void keep_warnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

// Calls, by their QML text, that would each need the control; About would show a dialog.
const char *const calls[] = {"PlayMP3('x.mp3')", "GetStatusMP3()", "ControlName()", "About()", "SetPlaybackPercentPosition(50)"};

TEST(QmlWithoutWidgets, Mp3PlayerWarnsOnceMadeAndItsCallsThrow)
{
    QString functions;
    for (const char *call : calls)
        functions += QStringLiteral("function try_%1() { try { %2; return 'no error' } catch (error) { return error.message } }\n")
                         .arg(QString::fromLatin1(call).section(QLatin1Char('('), 0, 0), QLatin1String(call));
    warnings.clear();
    qInstallMessageHandler(keep_warnings);
    qml_snippet player(QStringLiteral("import Doviv3\nMp3Player {\n%1}\n").arg(functions));
    qInstallMessageHandler(nullptr);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("needs a QApplication")).size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();

    for (const char *call : calls) {
        const QString name = QStringLiteral("try_") + QString::fromLatin1(call).section(QLatin1Char('('), 0, 0);
        const QString message = player.call(name.toLatin1().constData()).toString();
        EXPECT_TRUE(message.contains(QStringLiteral("needs a QApplication"))) << call << ": " << message.toStdString();
    }
    EXPECT_FALSE(player.read("playing").toBool());
    EXPECT_EQ(player.read("percentPosition").toInt(), 0);
}

}   // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
