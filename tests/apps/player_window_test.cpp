// tests/apps/player_window_test.cpp
// The doviv3-player form under a QApplication on Qt's offscreen platform, with the real
// control and engine: its widgets are all shown and none covers another, its buttons reach
// the control, and the control's events reach the log.
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QUrl>
#include <gtest/gtest.h>

#include "apps/doviv3-player/player_window.h"
#include "bridge/host_services.h"
#include "control/doviv3.h"

namespace {

// Every widget of the form a user sees, by object name.
const std::vector<const char *> form_widgets = {
    "fileEdit",     "openButton",   "playButton",   "openPausedButton", "pauseButton",
    "resumeButton", "closeButton",  "control",      "timeLabel",        "streamLabel",
    "positionSlider", "deviceCaption", "deviceCombo", "aboutButton",    "homeButton",
    "eventLog",
};

// Where a widget sits, in the window's coordinates.
QRect rect_in_window(const QWidget &widget, const QWidget &window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

class PlayerWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        window.show();
        QApplication::processEvents();
    }

    template <typename Widget = QWidget>
    Widget *widget(const char *name)
    {
        return window.findChild<Widget *>(QString::fromLatin1(name));
    }

    QString log() { return widget<QPlainTextEdit>("eventLog")->toPlainText(); }

    PlayerWindow window;
};

class PlayerWindowWidget : public PlayerWindowTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(PlayerWindowWidget, IsShownWithAnArea)
{
    QWidget *found = widget(GetParam());
    ASSERT_NE(found, nullptr) << "no widget named " << GetParam();
    EXPECT_TRUE(found->isVisible());
    EXPECT_FALSE(found->size().isEmpty());
    EXPECT_TRUE(window.rect().contains(rect_in_window(*found, window))) << "it sticks out of the window";
}

INSTANTIATE_TEST_SUITE_P(Form, PlayerWindowWidget, testing::ValuesIn(form_widgets),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(PlayerWindowTest, NoTwoWidgetsOverlap)
{
    for (size_t first = 0; first < form_widgets.size(); ++first) {
        for (size_t second = first + 1; second < form_widgets.size(); ++second) {
            QWidget *a = widget(form_widgets[first]);
            QWidget *b = widget(form_widgets[second]);
            ASSERT_TRUE(a != nullptr && b != nullptr);
            EXPECT_FALSE(rect_in_window(*a, window).intersects(rect_in_window(*b, window)))
                << form_widgets[first] << " overlaps " << form_widgets[second];
        }
    }
}

TEST_F(PlayerWindowTest, ScreenshotIsSaved)
{
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QStringLiteral(DOVIV3_TEST_OUTPUT "/doviv3-player.png")));
    const QImage saved(QStringLiteral("doviv3-player.png"));
    EXPECT_EQ(saved.size(), window.size() * window.devicePixelRatio());
}

TEST_F(PlayerWindowTest, PlayWithAnEmptyFileFieldLogsErrorCode3)
{
    widget<QLineEdit>("fileEdit")->clear();
    widget<QPushButton>("playButton")->click();
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ErrorCode 3: The input file is empty$"),
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(log()).hasMatch()) << log().toStdString();
}

TEST_F(PlayerWindowTest, OpenPausedWithAMissingFileLogsErrorCode5)
{
    window.setFileName(QStringLiteral("/nonexistent/doviv3-player-test.mp3"));
    widget<QPushButton>("openPausedButton")->click();
    EXPECT_TRUE(log().contains(QStringLiteral("ErrorCode 5: The input file or path is invalid"))) << log().toStdString();
}

TEST_F(PlayerWindowTest, DroppedFileFillsTheFieldAndPlays)
{
    const QString name = QStringLiteral("/nonexistent/dropped.mp3");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(name)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(window.fileName(), name);
    EXPECT_TRUE(log().contains(QStringLiteral("ErrorCode 5"))) << log().toStdString();
}

TEST_F(PlayerWindowTest, DeviceChooserStartsWithTheDefaultDevice)
{
    auto *devices = widget<QComboBox>("deviceCombo");
    ASSERT_GE(devices->count(), 1);
    EXPECT_EQ(devices->itemText(0), QStringLiteral("Default device"));
    EXPECT_EQ(devices->itemData(0).toInt(), -1);
    EXPECT_EQ(devices->count(), 1 + window.control()->GetNumberofWaveOutDevices());
    EXPECT_EQ(devices->currentIndex(), 0);
}

TEST_F(PlayerWindowTest, HomePageButtonOpensTheHomePage)
{
    const host_services saved = control_host_services();
    std::vector<QString> urls;
    control_host_services().open_url = [&urls](const QString &url, QWidget *) { urls.push_back(url); };
    widget<QPushButton>("homeButton")->click();
    control_host_services() = saved;
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_TRUE(urls[0].startsWith(QStringLiteral("https://"))) << urls[0].toStdString();
}

TEST_F(PlayerWindowTest, IdleFormShowsNoStream)
{
    window.refresh();
    EXPECT_EQ(widget<QLabel>("streamLabel")->text(), QStringLiteral("No stream"));
    EXPECT_EQ(widget<QSlider>("positionSlider")->value(), 0);
}

// Plays a 2 s fixture into the test sound server: the slider and labels follow the playback
// and Finished reaches the log.
TEST_F(PlayerWindowTest, PlaybackMovesTheSliderAndEndsWithFinished)
{
    if (std::getenv("DOVIV3_TEST_SINK") == nullptr)
        GTEST_SKIP() << "no test sound server (DOVIV3_TEST_SINK is unset)";
    window.setFileName(QStringLiteral(DOVIV3_FIXTURES "/l3_mpeg2_22k_mono.mp3"));
    widget<QPushButton>("playButton")->click();
    auto *slider = widget<QSlider>("positionSlider");
    int highest = 0;
    QString stream;
    const QDeadlineTimer deadline(10000);
    while (!log().contains(QStringLiteral("Finished")) && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (slider->value() > highest) {
            highest = slider->value();
            stream = widget<QLabel>("streamLabel")->text();
        }
    }
    EXPECT_TRUE(log().contains(QStringLiteral("Finished"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("ErrorCode"))) << log().toStdString();
    EXPECT_GT(highest, 25) << "the slider did not follow the playback";
    EXPECT_TRUE(stream.startsWith(QStringLiteral("Layer III · "))) << stream.toStdString();
    EXPECT_TRUE(stream.contains(QStringLiteral("22050 Hz"))) << stream.toStdString();
}

}   // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);   // a caller's own choice stands
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
