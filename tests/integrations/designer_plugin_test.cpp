// tests/integrations/designer_plugin_test.cpp
// The Qt Designer plugin as Designer meets it: installed into a prefix, loaded through
// QPluginLoader, described for the widget box, and creating a control that plays. The test
// reaches the control only through Qt's meta-object system, as Designer does, so what plays
// is the installed library.
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPluginLoader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <gtest/gtest.h>

#include "tests/support/sound_monitor.h"
#include "test_paths.h"

namespace {

// Installs the build into a temporary prefix with CMake and checks the installed Qt Designer
// plugin in two ways: as a description for the widget box, and as a factory for a control that is
// reached only through Qt's meta-object system. installed_plugin runs `cmake --install` and
// returns where the plugin should land. Its failures are only expectations, so the path is
// returned anyway and a bad install surfaces as the loader's error in SetUp. Every test first
// needs SetUp to load that file and find the Designer interface in it. main prepares the platform
// and the QApplication that the widgets need before any test runs.
QString installed_plugin(const QTemporaryDir &prefix)
{
    QProcess install;
    install.start(QStringLiteral(DOVIV3_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(DOVIV3_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    EXPECT_TRUE(install.waitForFinished(60000));
    EXPECT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    return prefix.filePath(QStringLiteral(DOVIV3_QT_PLUGINS "/designer/libdoviv3_designer.so"));
}

class DesignerPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        loader.setFileName(installed_plugin(prefix));
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        // qobject_cast yields null when the loaded root object does not implement the Designer
        // interface, which the next line turns into a failure.
        plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
        ASSERT_NE(plugin, nullptr) << "the plugin offers no custom widget";
    }

    QTemporaryDir prefix;
    QPluginLoader loader;
    QDesignerCustomWidgetInterface *plugin = nullptr;
};

}   // namespace

TEST_F(DesignerPlugin, DescribesTheControlForTheWidgetBox)
{
    EXPECT_EQ(plugin->name(), QStringLiteral("DOVIV3"));
    EXPECT_EQ(plugin->group(), QStringLiteral("Multimedia"));
    EXPECT_EQ(plugin->includeFile(), QStringLiteral("doviv3.h"));
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_EQ(plugin->toolTip(), QStringLiteral("ZOR IR3 Eredur IDA 1.0.0"));
    for (const char *help : {"It will load the mp3 file passed as Filename and play it immediately",
                             "This event will be raised in the end of the playback",
                             "It will retrieve whether the playback is paused",
                             "It will set the playback volume in percent, from 0 to 100 ( 50 is half the amplitude )",
                             "It will retrieve the playback volume in percent",
                             "It will mute the playback when muted is true and unmute it when false",
                             "It will retrieve whether the playback is muted",
                             "This function will change the position of the playback to the time passed in milliseconds"})
        EXPECT_TRUE(plugin->whatsThis().contains(QLatin1String(help))) << plugin->whatsThis().toStdString();
    // uic writes #include <doviv3.h> for a form that holds the control.
    EXPECT_TRUE(plugin->domXml().contains(QStringLiteral("<header location=\"global\">doviv3.h</header>")));
    // This class name must match the className the created control reports in
    // CreatesAControlThatPlays.
    EXPECT_TRUE(plugin->domXml().contains(QStringLiteral("<widget class=\"DOVIV3\"")));

    const QIcon icon = plugin->icon();
    ASSERT_FALSE(icon.isNull());
    // The check requires a pixmap of exactly 16x15 in the icon, not just one that can be scaled to
    // that size.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 15)));
    const QPixmap picture = icon.pixmap(QSize(16, 15));
    // Eight times larger, for a person to look at.
    ASSERT_TRUE(picture.scaled(128, 120).save(QStringLiteral(DOVIV3_TEST_OUTPUT "/doviv3-toolbox-icon.png")));
}

TEST_F(DesignerPlugin, CreatesAControlThatPlays)
{
    QWidget form;
    QWidget *control = plugin->createWidget(&form);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), &form);
    EXPECT_STREQ(control->metaObject()->className(), "DOVIV3");
    // The control keeps its fixed size of 560 twips whatever the form asks.
    EXPECT_EQ(control->minimumSize(), control->maximumSize());
    EXPECT_GT(control->width(), 0);
    // The minimum and maximum sizes are equal, so this resize must leave the size at the fixed
    // one.
    control->resize(400, 300);
    EXPECT_EQ(control->size(), control->minimumSize());

    if (!sound_server_available())
        GTEST_SKIP() << "playing needs the test sound server";
    // The string SIGNAL form is needed because the control's type is unknown at compile time. The
    // spy is made before PlayMP3 so that an early Finished is still caught.
    QSignalSpy finished(control, SIGNAL(Finished()));
    QVariant result;
    // invokeMethod returns false when no invokable method of this name takes these argument types.
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "PlayMP3", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QString, QStringLiteral(DOVIV3_FIXTURES "/l3_mpeg2_22k_mono.mp3"))));
    EXPECT_TRUE(finished.wait(10000)) << "the 2 s file never finished";
    // status starts true, so the expectation below passes only if the call wrote false.
    bool status = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "GetStatusMP3", Q_RETURN_ARG(bool, status)));
    EXPECT_FALSE(status);
}

int main(int argc, char **argv)
{
    // The offscreen platform lets widgets exist without a display, and a platform already chosen
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication must exist before any QWidget is made. It also takes Qt's own options out of
    // argv before gtest parses the rest.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
