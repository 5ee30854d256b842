// tests/apps/player_window_test.cpp
// The doviv3-player form under a QApplication on Qt's offscreen platform, with the real
// control and engine: its widgets are all shown and none covers another, its buttons and keys
// reach the control, it shows the state, the track and the errors, and the slider seeks where
// it is put. Tests that play need the test sound server; they skip without it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QListWidget>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include "apps/doviv3-player/player_window.h"
#include "bridge/dll_interface2.h"
#include "bridge/file_names.h"
#include "bridge/host_services.h"
#include "control/doviv3.h"
#include "tests/support/sound_monitor.h"
#include "test_paths.h"

// Failures print texts as text, not as arrays of characters.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every widget of the form a user sees, by object name.
// The event log is folded away until asked for, and the artist and album labels are empty
// for a file without them: they are not here.
const std::vector<const char *> form_widgets = {
    "fileEdit",       "openButton",    "playButton",  "openPausedButton", "resumeButton", "closeButton",
    "control",        "titleLabel",    "stateLabel",  "timeLabel",        "streamLabel",  "positionSlider",
    "noticeLabel",    "deviceCaption", "deviceCombo", "aboutButton",      "homeButton",   "logToggle",
    "muteButton",     "volumeSlider",  "coverLabel",  "previousButton",   "nextButton",   "queueList",
    "addButton",
};

QString fixture(const char *name) { return QStringLiteral(DOVIV3_FIXTURES "/") + QLatin1String(name); }

QString test_output(const char *name) { return QStringLiteral(DOVIV3_TEST_OUTPUT "/") + QLatin1String(name); }

// About 30 s of 44.1 kHz CBR audio tagged "doviv3 artist" / "doviv3 title": the tagged
// fixture followed by nine copies of an untagged one of the same format. The fixtures last
// 3 s, too short to tell a 5 s step or a seek's target from the start or the end.
QString long_tagged_file()
{
    const QString path = test_output("doviv3-player-long.mp3");
    if (QFileInfo::exists(path))
        return path;
    QFile tagged(fixture("l3_id3v2.mp3"));
    QFile plain(fixture("l3_cbr128_44k_stereo.mp3"));
    if (!tagged.open(QIODevice::ReadOnly) || !plain.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = tagged.readAll();
    const QByteArray frames = plain.readAll();
    for (int copy = 0; copy < 9; ++copy)
        bytes += frames;
    QSaveFile out(path);   // whole or not at all, for the next test program that finds it
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return {};
    return path;
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray four_bytes(quint32 value, int bits_per_byte)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= bits_per_byte)
        bytes[i] = static_cast<char>(value & ((1u << bits_per_byte) - 1));
    return bytes;
}

QByteArray v23_frame(const char *id, const QByteArray &body)
{
    return QByteArray(id) + four_bytes(static_cast<quint32>(body.size()), 8) + QByteArray(2, '\0') + body;
}

// An ID3v2.3 tag with the title "Covered" and a red front cover of size.
QByteArray id3v23_tag(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray frames = v23_frame("TIT2", QByteArray("\0Covered", 8)) +
                              v23_frame("APIC", QByteArray("\0image/png\0\x03\0", 13) + png);
    return QByteArray("ID3\x03\0\0", 6) + four_bytes(static_cast<quint32>(frames.size()), 7) + frames;
}

bool have_sound_server() { return std::getenv("DOVIV3_TEST_SINK") != nullptr; }

#define SKIP_WITHOUT_SOUND_SERVER() \
    if (!have_sound_server())       \
        GTEST_SKIP() << "no test sound server (DOVIV3_TEST_SINK is unset)"

// Where a widget sits, in the window's coordinates.
QRect rect_in_window(const QWidget &widget, const QWidget &window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

QStyleOptionSlider slider_option(const QSlider &slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return option;
}

QRect slider_handle(const QSlider &slider)
{
    const QStyleOptionSlider option = slider_option(slider);
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}

// The point of the groove where the handle's centre stands at value: the inverse of the
// slider's own mapping from a press to a value.
QPoint slider_point(const QSlider &slider, int value)
{
    const QStyleOptionSlider option = slider_option(slider);
    const QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    const QRect handle = slider_handle(slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2
                  + QStyle::sliderPositionFromValue(slider.minimum(), slider.maximum(), value, span);
    return QPoint(x, handle.center().y());
}

// How many ms of the file one pixel of the slider's groove stands for: what a click can miss by.
int pixel_ms(const QSlider &slider)
{
    const QStyleOptionSlider option = slider_option(slider);
    const QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    const int span = std::max(1, groove.width() - slider_handle(slider).width());
    return slider.maximum() / span + 1;
}

// One frame of the long file (1152 samples at 44.1 kHz): a seek lands on the frame that holds
// its target, and the position is that frame's.
constexpr int FRAME_MS = 27;

QString clock_of(int ms)
{
    return QTime(0, 0).addMSecs(ms).toString(QStringLiteral("hh:mm:ss"));
}

class PlayerWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void TearDown() override
    {
        window.control()->CloseMP3();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !active(); }, 2000)) << "the run did not end at the close";
    }

    template <typename Widget = QWidget>
    Widget *widget(const char *name)
    {
        return window.findChild<Widget *>(QString::fromLatin1(name));
    }

    QString log() { return widget<QPlainTextEdit>("eventLog")->toPlainText(); }
    QString text(const char *name)
    {
        const QLabel *label = widget<QLabel>(name);
        return label != nullptr ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
    }

    // "Pause, enabled": a button's caption without its mnemonic mark, and whether it applies.
    QString buttonState(const char *name)
    {
        const QPushButton *button = widget<QPushButton>(name);
        if (button == nullptr)
            return QStringLiteral("(no button %1)").arg(QLatin1String(name));
        return QStringLiteral("%1, %2").arg(QString(button->text()).remove(QLatin1Char('&')),
                                            button->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    }
    QString playedTime() { return text("timeLabel").left(8); }
    bool active() { return window.control()->GetStatusMP3(); }
    bool state_is(PlayerWindow::PlaybackState state) { return window.state() == state; }

    // A key as the keyboard gives it: to the window, which hands it to its focused widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, modifiers);
        QApplication::processEvents();
    }

    // A key as the keyboard gives it: to the window that has the focus (a dialog, or a popup
    // list over it, when one is up), not to a widget chosen by the test.
    void type(Qt::Key key)
    {
        QWindow *focused = QGuiApplication::focusWindow();
        QTest::keyClick(focused != nullptr ? focused : window.windowHandle(), key);
        QApplication::processEvents();
    }
    void type(const char *text)
    {
        for (const char *c = text; *c != '\0'; ++c) {
            QWindow *focused = QGuiApplication::focusWindow();
            QTest::keyClick(focused != nullptr ? focused : window.windowHandle(), *c);
            QApplication::processEvents();
        }
    }

    QFileDialog *shownChooser()
    {
        for (QFileDialog *dialog : window.findChildren<QFileDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    void clickButton(const char *name)
    {
        QPushButton *button = widget<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Until the engine knows the stream's length, a seek has nothing to aim at: a user sees
    // the length before moving the slider.
    void waitForTheStream()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return widget<QSlider>("positionSlider")->maximum() > 0; }, 3000))
            << log().toStdString();
    }

    // Plays path with a click on Play, as a user starts it.
    void startPlaying(const QString &path)
    {
        window.setFileName(path);
        clickButton("playButton");
        waitForTheStream();
    }

    void openPausedFile(const QString &path)
    {
        window.setFileName(path);
        clickButton("openPausedButton");
        waitForTheStream();
    }

    // What a label shows once it shows expected, or after 3 s if it never does: the window
    // follows the control's signals, which come as the engine gets there.
    QString settled(const char *label, const QString &expected)
    {
        (void)QTest::qWaitFor([&] { return text(label) == expected; }, 3000);
        return text(label);
    }

    // Waits until the sound heard has gone past ms of the file.
    bool heardPast(qint64 ms)
    {
        return QTest::qWaitFor([&] { return window.control()->State()->position() > ms; }, 5000);
    }

    // Waits until GetSeconds, in whole seconds heard, reaches seconds; answers what it reads
    // then, so that a caller can tell a file that went on from the right place from one that
    // jumped past it.
    qint32 secondsOnceHeard(qint32 seconds)
    {
        (void)QTest::qWaitFor([&] { return window.control()->GetSeconds() >= seconds; }, 5000);
        return window.control()->GetSeconds();
    }

    // Checks for ms that the slider stays within FRAME_MS of target and the time label shows
    // the slider's time: what a seek the engine performs later must not undo.
    void holdsAt(int target, int ms)
    {
        auto *slider = widget<QSlider>("positionSlider");
        const QDeadlineTimer watch(ms);
        while (!watch.hasExpired()) {
            QTest::qWait(20);
            ASSERT_NEAR(slider->value(), target, FRAME_MS);
            ASSERT_EQ(playedTime(), clock_of(slider->value()));
        }
    }

    // Answers the next file chooser the window shows with path, as a user picks a file.
    void answerFileChooser(const QString &path)
    {
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, path] {
            for (QFileDialog *dialog : window.findChildren<QFileDialog *>()) {
                if (dialog->isVisible()) {
                    poll->deleteLater();
                    // The dialog fills in its name field only while the field has no focus: a
                    // user may be typing there.
                    if (QWidget *typing = dialog->focusWidget())
                        typing->clearFocus();
                    dialog->selectFile(path);
                    static_cast<QDialog *>(dialog)->accept();   // public in QDialog
                    return;
                }
            }
        });
        poll->start(10);
    }

    bool saveScreenshot(const char *name)
    {
        return window.grab().save(test_output(name));
    }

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
    ASSERT_TRUE(saveScreenshot("doviv3-player.png"));
    const QImage saved(test_output("doviv3-player.png"));
    EXPECT_EQ(saved.size(), window.size() * window.devicePixelRatio());
}

TEST_F(PlayerWindowTest, EnterInAnEmptyFileFieldLogsErrorCode3)
{
    widget<QLineEdit>("fileEdit")->clear();
    widget<QLineEdit>("fileEdit")->setFocus();
    press(Qt::Key_Return);
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ErrorCode 3: The input file is empty$"),
                                  QRegularExpression::MultilineOption);
    // The control raises it at its next tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.match(log()).hasMatch(); }, 1000)) << log().toStdString();
}

TEST_F(PlayerWindowTest, OpenPausedWithAMissingFileLogsErrorCode5)
{
    window.setFileName(QStringLiteral("/nonexistent/doviv3-player-test.mp3"));
    widget<QPushButton>("openPausedButton")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("ErrorCode 5: The input file or path is invalid")); }, 1000))
        << log().toStdString();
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("ErrorCode 5")); }, 1000)) << log().toStdString();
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
    EXPECT_EQ(text("streamLabel"), QStringLiteral("No stream"));
    EXPECT_EQ(widget<QSlider>("positionSlider")->value(), 0);
}

// The errors a user must see without reading the log: the control's errors, naming the file
// they are about, and a home page the desktop could not open go to the notice line, whole.
class PlayerWindowError;

struct error_row {
    const char *name;
    std::function<void(PlayerWindowError &)> cause;
    const char *notice;
    bool needsNoBrowser;   // only the offscreen platform is sure to have none
};

void PrintTo(const error_row &row, std::ostream *out) { *out << row.name; }

class PlayerWindowError : public PlayerWindowTest, public testing::WithParamInterface<error_row>
{
public:
    using PlayerWindowTest::clickButton;
    using PlayerWindowTest::press;
    using PlayerWindowTest::widget;
    using PlayerWindowTest::window;
};

TEST_P(PlayerWindowError, ShowsOnTheNoticeLine)
{
    if (GetParam().needsNoBrowser && QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "a real desktop would open the home page";
    GetParam().cause(*this);
    QLabel *notice = widget<QLabel>("noticeLabel");
    ASSERT_NE(notice, nullptr);
    // The control's events come at its next tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->text().contains(QLatin1String(GetParam().notice)); }, 1000));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QLatin1String(GetParam().notice))) << notice->text().toStdString();
    EXPECT_TRUE(window.rect().contains(rect_in_window(*notice, window)));
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text()))
        << "the notice is cut off";
}

const error_row error_rows[] = {
    {"EmptyFileField",
     [](PlayerWindowError &t) {
         t.window.setFileName({});
         t.widget<QLineEdit>("fileEdit")->setFocus();
         t.press(Qt::Key_Return);
     },
     "The input file is empty", false},
    {"MissingFileOpenedPaused",
     [](PlayerWindowError &t) {
         t.window.setFileName(QStringLiteral("/nonexistent/doviv3-player-test.mp3"));
         t.clickButton("openPausedButton");
     },
     "doviv3-player-test.mp3: The input file or path is invalid", false},
    {"HomePageNotOpened", [](PlayerWindowError &t) { t.clickButton("homeButton"); }, "could not be opened", true},
};

INSTANTIATE_TEST_SUITE_P(Notice, PlayerWindowError, testing::ValuesIn(error_rows),
                         [](const testing::TestParamInfo<error_row> &info) { return std::string(info.param.name); });

TEST_F(PlayerWindowTest, ScreenshotAfterAnErrorIsSaved)
{
    window.setFileName(QStringLiteral("/nonexistent/doviv3-player-test.mp3"));
    clickButton("playButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text("noticeLabel").isEmpty(); }, 1000));
    EXPECT_TRUE(saveScreenshot("doviv3-player-error.png"));
}

// Sets an environment variable for a scope, and puts back what it was.
struct environment_value {
    std::string name;
    std::optional<std::string> saved;
    environment_value(const char *variable, const std::string &value) : name(variable)
    {
        if (const char *now = std::getenv(variable))
            saved = now;
        setenv(variable, value.c_str(), 1);
    }
    ~environment_value()
    {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// No base folder can hold the engine (TMPDIR is a regular file, the runtime folder and the
// cache folder lie under it): the bridge's error 70 goes to the notice line, at the click and at every refresh after
// it, and the window goes on answering.
TEST_F(PlayerWindowTest, UnusableBaseFolderIsShownAndTheWindowKeepsRunning)
{
    const std::string plain_file = test_output("doviv3-player-plain-file").toStdString();
    {
        QFile file(QString::fromStdString(plain_file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        const environment_value tmpdir("TMPDIR", plain_file);
        const environment_value runtime("XDG_RUNTIME_DIR", plain_file + "/runtime");
        const environment_value cache("XDG_CACHE_HOME", plain_file + "/cache");
        UnloadEngine();   // the device list loaded it from the usable folder
        window.setFileName(fixture("l3_id3v2.mp3"));
        clickButton("playButton");
        EXPECT_TRUE(text("noticeLabel").startsWith(QStringLiteral("Error 70: Unable to "))) << text("noticeLabel").toStdString();
        press(Qt::Key_Space);
        EXPECT_TRUE(text("noticeLabel").startsWith(QStringLiteral("Error 70: Unable to "))) << text("noticeLabel").toStdString();
        EXPECT_EQ(text("stateLabel"), QStringLiteral("Stopped"));
        EXPECT_TRUE(window.isVisible());
    }
    window.closeFile();   // the folder is usable again: the next call loads the engine
    EXPECT_TRUE(bridge().EngineLoaded);
}

// Qt shows a name that is not UTF-8 with U+FFFD in place of each stray byte, in its own file
// dialog and in a local URL read as text; the window hands the control the name's own bytes.
TEST_F(PlayerWindowTest, ChosenAndDroppedNamesKeepTheirBytes)
{
    const QByteArray folder = QFile::encodeName(QStringLiteral(DOVIV3_TEST_OUTPUT));
    const QByteArray chosen = folder + "/doviv3-player-caf\xe9 \xff.mp3";
    std::filesystem::copy_file(fixture("l3_mpeg2_22k_mono.mp3").toStdString(), chosen.toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    answerFileChooser(QFile::decodeName(chosen));   // the text Qt's dialog lists it under
    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.fileName().isEmpty(); }, 5000));
    EXPECT_EQ(encode_file_name(window.fileName()), chosen);
    EXPECT_FALSE(log().contains(QStringLiteral("ErrorCode 5"))) << log().toStdString();

    const QByteArray dropped = folder + "/doviv3-player-missing-\xe9.mp3";
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + dropped.toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(encode_file_name(window.fileName()), dropped);
}

// What the buttons offer in each state: only what applies. Stopped states need no sound.
TEST_F(PlayerWindowTest, ButtonsApplyToTheStateWhenStopped)
{
    struct row {
        const char *name;
        QString file;
        const char *play, *openPaused;
    };
    const row rows[] = {
        {"EmptyFileField", QString(), "Play, disabled", "Open paused, disabled"},
        {"FileInTheField", fixture("l3_id3v2.mp3"), "Play, enabled", "Open paused, enabled"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        window.setFileName(r.file);
        window.refresh();
        EXPECT_EQ(buttonState("playButton"), QString::fromLatin1(r.play));
        EXPECT_EQ(buttonState("openPausedButton"), QString::fromLatin1(r.openPaused));
        EXPECT_EQ(buttonState("resumeButton"), QStringLiteral("Resume, disabled"));
        EXPECT_EQ(buttonState("closeButton"), QStringLiteral("Close, disabled"));
        EXPECT_EQ(text("stateLabel"), QStringLiteral("Stopped"));
    }
}

// The window's keys leave a focused file field its own: Space types a blank into a name and
// the arrows move the cursor.
TEST_F(PlayerWindowTest, FileFieldKeepsSpaceAndArrowsForItsText)
{
    window.setFileName(QStringLiteral("ab.mp3"));
    auto *field = widget<QLineEdit>("fileEdit");
    field->setFocus();
    field->setCursorPosition(2);
    press(Qt::Key_Left);
    press(Qt::Key_Space);
    EXPECT_EQ(window.fileName(), QStringLiteral("a b.mp3"));
    EXPECT_EQ(text("stateLabel"), QStringLiteral("Stopped"));
}

// Play becomes Pause while a file plays and Play again while it is paused; Resume applies only
// to a paused file, Close to an open one. A start clears an earlier error's notice.
TEST_F(PlayerWindowTest, ButtonsAndStateFollowPlayPauseResumeClose)
{
    SKIP_WITHOUT_SOUND_SERVER();
    struct row {
        const char *name;
        const char *button;   // clicked to get there
        const char *state, *toggle, *resume, *close;
    };
    const row rows[] = {
        {"Playing", "playButton", "Playing", "Pause, enabled", "Resume, disabled", "Close, enabled"},
        {"PausedWithTheToggle", "playButton", "Paused", "Play, enabled", "Resume, enabled", "Close, enabled"},
        {"ResumedWithTheToggle", "playButton", "Playing", "Pause, enabled", "Resume, disabled", "Close, enabled"},
        {"PausedAgain", "playButton", "Paused", "Play, enabled", "Resume, enabled", "Close, enabled"},
        {"ResumedWithResume", "resumeButton", "Playing", "Pause, enabled", "Resume, disabled", "Close, enabled"},
        {"Closed", "closeButton", "Stopped", "Play, enabled", "Resume, disabled", "Close, disabled"},
        {"OpenedPaused", "openPausedButton", "Paused", "Play, enabled", "Resume, enabled", "Close, enabled"},
    };
    window.setFileName(QStringLiteral("/nonexistent/doviv3-player-test.mp3"));
    clickButton("playButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text("noticeLabel").isEmpty(); }, 1000));
    window.setFileName(long_tagged_file());
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        clickButton(r.button);
        EXPECT_EQ(settled("stateLabel", QString::fromLatin1(r.state)), QString::fromLatin1(r.state));
        EXPECT_EQ(buttonState("playButton"), QString::fromLatin1(r.toggle));
        EXPECT_EQ(buttonState("resumeButton"), QString::fromLatin1(r.resume));
        EXPECT_EQ(buttonState("closeButton"), QString::fromLatin1(r.close));
        EXPECT_EQ(text("noticeLabel"), QString());
    }
    EXPECT_FALSE(log().contains(QStringLiteral("ErrorCode 8"))) << log().toStdString();
}

// The loudest sample the sink plays over the next 400 ms, the window running meanwhile.
int32_t peak_heard(const char *name)
{
    monitor_recording recording(test_output(name).toStdString());
    QTest::qWait(400);
    int32_t loudest = 0;
    for (int32_t sample : recording.stop())
        loudest = std::max(loudest, std::abs(sample));
    return loudest;
}

// The volume slider starts at the control's volume and sets it, and the mute button silences
// what is heard and gives it back; both settings are the control's, kept for the next file.
TEST_F(PlayerWindowTest, VolumeSliderAndMuteButtonSetTheControlsVolume)
{
    SKIP_WITHOUT_SOUND_SERVER();
    QSlider *volume = widget<QSlider>("volumeSlider");
    QPushButton *mute = widget<QPushButton>("muteButton");
    ASSERT_TRUE(volume != nullptr && mute != nullptr);
    EXPECT_EQ(volume->value(), window.control()->GetVolume());
    window.setFileName(long_tagged_file());
    clickButton("playButton");
    ASSERT_TRUE(heardPast(0)) << "nothing heard";
    ASSERT_GT(peak_heard("volume-full.wav"), 1000) << "nothing heard";

    for (int click = 0; click < 5; ++click)   // clicks on the groove left of the handle
        volume->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(window.control()->GetVolume(), 50);

    clickButton("muteButton");
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(window.control()->GetMute());
    // Once the change is on its way to the ear, what is heard is silence, and then sound again.
    EXPECT_TRUE(QTest::qWaitFor([] { return peak_heard("volume-muted.wav") == 0; }, 3000)) << "sound while muted";
    clickButton("muteButton");
    EXPECT_FALSE(window.control()->GetMute());
    EXPECT_TRUE(QTest::qWaitFor([] { return peak_heard("volume-unmuted.wav") > 500; }, 3000)) << "nothing heard after unmuting";
    EXPECT_EQ(window.control()->GetVolume(), 50) << "unmuting keeps the volume";
}

// Space pauses and resumes wherever the focus is after the usual ways of starting a file;
// it never clicks a focused button (which restarted the file) nor types into the file field.
struct focus_row {
    const char *name;
    bool startWithEnter;        // Enter in the file field, else a click on Play
    const char *focusAfter;     // given focus once playing; nullptr leaves it where the start put it
};

void PrintTo(const focus_row &row, std::ostream *out) { *out << row.name; }

class PlayerWindowSpace : public PlayerWindowTest, public testing::WithParamInterface<focus_row>
{
};

TEST_P(PlayerWindowSpace, PausesAndResumes)
{
    SKIP_WITHOUT_SOUND_SERVER();
    const QString file = long_tagged_file();
    window.setFileName(file);
    if (GetParam().startWithEnter) {
        widget<QLineEdit>("fileEdit")->setFocus();
        press(Qt::Key_Return);
    } else {
        clickButton("playButton");
    }
    waitForTheStream();
    if (GetParam().focusAfter != nullptr) {
        if (!widget(GetParam().focusAfter)->isVisible())
            clickButton("logToggle");   // the event log, folded away until asked for
        widget(GetParam().focusAfter)->setFocus(Qt::TabFocusReason);
    }
    ASSERT_TRUE(heardPast(300));

    press(Qt::Key_Space);
    EXPECT_EQ(settled("stateLabel", QStringLiteral("Paused")), QStringLiteral("Paused"));
    // Paused for longer than the time label's second: a file that went on would show it.
    const QString pausedAt = playedTime();
    QTest::qWait(1200);
    EXPECT_EQ(playedTime(), pausedAt) << "the time went on while paused";

    press(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playedTime() != pausedAt; }, 3000)) << "the time did not go on after the resume";
    EXPECT_EQ(text("stateLabel"), QStringLiteral("Playing"));
    EXPECT_EQ(window.fileName(), file) << "Space went into the file field";
    EXPECT_FALSE(log().contains(QStringLiteral("Finished"))) << "the file was started again:\n" << log().toStdString();
}

const focus_row focus_rows[] = {
    {"AfterClickingPlay", false, nullptr},
    {"AfterEnterInTheFileField", true, nullptr},
    {"OnTheSlider", false, "positionSlider"},
    {"OnTheDeviceChooser", false, "deviceCombo"},
    {"InTheEventLog", false, "eventLog"},
};

INSTANTIATE_TEST_SUITE_P(Focus, PlayerWindowSpace, testing::ValuesIn(focus_rows),
                         [](const testing::TestParamInfo<focus_row> &info) { return std::string(info.param.name); });

// Left and Right step 5 s back and forth; the steps add up before the paused file resumes
// there, and the time shown is the target's.
TEST_F(PlayerWindowTest, ArrowKeysSeekFiveSeconds)
{
    SKIP_WITHOUT_SOUND_SERVER();
    openPausedFile(long_tagged_file());
    struct row {
        const char *name;
        Qt::Key key;
        int seconds;   // where the steps so far lead
    };
    const row rows[] = {
        {"Right", Qt::Key_Right, 5},
        {"RightAgain", Qt::Key_Right, 10},
        {"RightOnceMore", Qt::Key_Right, 15},
        {"Left", Qt::Key_Left, 10},
    };
    // Each step goes from where the last landed: on the frame that holds its target, within
    // a frame of it either way.
    int steps = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        press(r.key);
        ++steps;
        auto *slider = widget<QSlider>("positionSlider");
        (void)QTest::qWaitFor([&] { return std::abs(slider->value() - r.seconds * 1000) <= steps * FRAME_MS; }, 3000);
        const int shown = slider->value();
        EXPECT_NEAR(shown, r.seconds * 1000, steps * FRAME_MS);
        EXPECT_EQ(playedTime(), clock_of(shown)) << "the time and the slider differ";
    }
    clickButton("resumeButton");
    // The steps lead to 10 s: the file goes on from there.
    EXPECT_EQ(secondsOnceHeard(11), 11);
}

// A seek made by dragging the handle of a paused file stays where it was put, and the file
// resumes there.
TEST_F(PlayerWindowTest, DragWhilePausedKeepsTheSliderWhereItWasPut)
{
    SKIP_WITHOUT_SOUND_SERVER();
    openPausedFile(long_tagged_file());
    auto *slider = widget<QSlider>("positionSlider");
    const int at60 = slider->maximum() * 60 / 100;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, slider_handle(*slider).center());
    QTest::mouseMove(slider, slider_point(*slider, slider->maximum() * 30 / 100));
    QTest::mouseMove(slider, slider_point(*slider, at60));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, slider_point(*slider, at60));
    EXPECT_NEAR(slider->value(), at60, pixel_ms(*slider) + FRAME_MS);
    EXPECT_EQ(playedTime(), QStringLiteral("00:00:18"));
    holdsAt(slider->value(), 1000);   // past the engine's own seek
    clickButton("resumeButton");
    // 60 % of 30.3 s is 18.2 s: the file goes on from there.
    EXPECT_EQ(secondsOnceHeard(19), 19);
}

// A seek while paused shows its target on the slider and the time label at once, and keeps
// it while the engine performs the seek (half a second later) and holds the file at the new
// position: the window shows what the control answers, and the answer moves neither back to
// where the file was nor below the second aimed at.
class PlayerWindowPausedSeek;

struct paused_seek_row {
    const char *name;
    std::function<void(PlayerWindowPausedSeek &)> seek;
    const char *time;
    std::function<int(const QSlider &)> target;   // ms, where the seek aims
};

void PrintTo(const paused_seek_row &row, std::ostream *out) { *out << row.name; }

class PlayerWindowPausedSeek : public PlayerWindowTest, public testing::WithParamInterface<paused_seek_row>
{
public:
    using PlayerWindowTest::press;
    using PlayerWindowTest::widget;
};

TEST_P(PlayerWindowPausedSeek, ShowsTheTargetAtOnceAndKeepsIt)
{
    SKIP_WITHOUT_SOUND_SERVER();
    openPausedFile(long_tagged_file());
    auto *slider = widget<QSlider>("positionSlider");
    GetParam().seek(*this);
    const int target = slider->value();
    EXPECT_EQ(playedTime(), QLatin1String(GetParam().time)) << "not at once";
    EXPECT_NEAR(target, GetParam().target(*slider), pixel_ms(*slider)) << "not at once";
    // Once performed, the seek holds the frame that holds its target: the position is that
    // frame's, within a frame of the target, and the time shown is that position's.
    holdsAt(target, 1500);
    EXPECT_EQ(text("stateLabel"), QStringLiteral("Paused"));
}

// The long file lasts 30.3 s: 40 % of it is 12.1 s.
const paused_seek_row paused_seek_rows[] = {
    {"RightArrow", [](PlayerWindowPausedSeek &t) { t.press(Qt::Key_Right); }, "00:00:05", [](const QSlider &) { return 5000; }},
    {"GrooveClick",
     [](PlayerWindowPausedSeek &t) {
         auto *slider = t.widget<QSlider>("positionSlider");
         QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, slider_point(*slider, slider->maximum() * 40 / 100));
     },
     "00:00:12", [](const QSlider &slider) { return slider.maximum() * 40 / 100; }},
};

INSTANTIATE_TEST_SUITE_P(Slider, PlayerWindowPausedSeek, testing::ValuesIn(paused_seek_rows),
                         [](const testing::TestParamInfo<paused_seek_row> &info) { return std::string(info.param.name); });

// A click on the groove takes the slider to that point and seeks there, playing or paused;
// while the seek goes through, the slider and time never fall back to the start.
struct groove_row {
    const char *name;
    bool paused;
};

void PrintTo(const groove_row &row, std::ostream *out) { *out << row.name; }

class PlayerWindowGroove : public PlayerWindowTest, public testing::WithParamInterface<groove_row>
{
};

TEST_P(PlayerWindowGroove, ClickJumpsThere)
{
    SKIP_WITHOUT_SOUND_SERVER();
    if (GetParam().paused)
        openPausedFile(long_tagged_file());
    else
        startPlaying(long_tagged_file());
    auto *slider = widget<QSlider>("positionSlider");
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, slider_point(*slider, slider->maximum() * 75 / 100));
    // 75 % of 30.3 s is 22.7 s; playing for up to 1.5 s after the click, the time reads 22
    // to 24 s, and the slider 74 to 80 % of the length.
    const QDeadlineTimer watch(1500);
    while (!watch.hasExpired()) {
        QTest::qWait(20);
        ASSERT_GE(slider->value() * 100LL, slider->maximum() * 74LL) << "the slider fell back";
        ASSERT_LE(slider->value() * 100LL, slider->maximum() * 80LL);
        const int shown = QTime::fromString(playedTime(), QStringLiteral("hh:mm:ss")).msecsSinceStartOfDay() / 1000;
        ASSERT_GE(shown, 22) << playedTime().toStdString();
        ASSERT_LE(shown, 24) << playedTime().toStdString();
    }
    if (GetParam().paused)
        clickButton("resumeButton");
    // From 22.7 s the file goes on: 1.5 s (playing) or less (paused) after the click.
    EXPECT_LE(secondsOnceHeard(24), 25);
}

const groove_row groove_rows[] = {{"WhilePlaying", false}, {"WhilePaused", true}};

INSTANTIATE_TEST_SUITE_P(Slider, PlayerWindowGroove, testing::ValuesIn(groove_rows),
                         [](const testing::TestParamInfo<groove_row> &info) { return std::string(info.param.name); });

// The file picked in the chooser plays at once, whether the chooser came from Open… or Ctrl+O.
TEST_F(PlayerWindowTest, ChosenFilePlays)
{
    SKIP_WITHOUT_SOUND_SERVER();
    struct row {
        const char *name;
        std::function<void()> openChooser;
        const char *file;
    };
    const row rows[] = {
        {"OpenButton", [this] { clickButton("openButton"); }, "l3_id3v2.mp3"},
        {"CtrlO", [this] { press(Qt::Key_O, Qt::ControlModifier); }, "l3_id3v1.mp3"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        window.control()->CloseMP3();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !active(); }, 2000));
        window.activateWindow();   // the desktop gives it back after the chooser of the row before
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        answerFileChooser(fixture(r.file));
        r.openChooser();
        EXPECT_TRUE(QTest::qWaitFor([this] { return active(); }, 3000)) << "the chosen file does not play";
        EXPECT_EQ(window.fileName(), fixture(r.file));
    }
}

// A name typed in the chooser and Enter, as a user does: the chosen file plays, the chooser
// and its completion list are gone, so the next key (Space) reaches the window and pauses;
// the next Ctrl+O starts with an empty name, in the folder of the file last chosen.
TEST_F(PlayerWindowTest, ChooserTypedNameLeavesTheKeysToTheWindow)
{
    SKIP_WITHOUT_SOUND_SERVER();
    window.setFileName(fixture("l3_cbr128_44k_stereo.mp3"));   // the chooser opens in its folder
    press(Qt::Key_O, Qt::ControlModifier);
    QFileDialog *chooser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chooser = shownChooser()) != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser));
    // The folder's listing, which the completion list offers, is read on a thread.
    const auto *listing = chooser->findChild<QFileSystemModel *>();
    ASSERT_NE(listing, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing->rowCount(listing->index(chooser->directory().absolutePath())) > 0; }, 3000));
    type("l3_id3v");     // two names complete it
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000))
        << "no completion list to close";
    type("1.mp3");
    type(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return active(); }, 3000)) << "the typed file does not play";
    EXPECT_EQ(window.fileName(), fixture("l3_id3v1.mp3"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a completion list is left over the window";
    waitForTheStream();

    type(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.state() == PlayerWindow::PlaybackState::Paused; }, 2000))
        << "the key after the chooser did not reach the window";

    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chooser = shownChooser()) != nullptr; }, 3000));
    const QLineEdit *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString()) << "the second chooser keeps the name typed in the first";
    EXPECT_EQ(QFileInfo(chooser->directory().path()).canonicalFilePath(),
              QFileInfo(QStringLiteral(DOVIV3_FIXTURES)).canonicalFilePath());
    type(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownChooser() == nullptr; }, 2000));
}

// The track's title, artist and album from its tags (the title falls back to the file's
// name), and its cover beside them, while it is open; the window's title names it too, and
// goes back once it is closed.
TEST_F(PlayerWindowTest, ShowsTheTrackWhileItIsOpen)
{
    SKIP_WITHOUT_SOUND_SERVER();
    const QString covered = test_output("doviv3-player-covered.mp3");
    QFile plain(fixture("l3_cbr128_44k_stereo.mp3"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    write_bytes(covered, id3v23_tag(QSize(20, 10)) + plain.readAll());
    struct row {
        QString file;
        const char *title, *artist, *album, *caption;
        QSize cover;   // empty: none
    };
    const row rows[] = {
        {fixture("l3_id3v2.mp3"), "doviv3 title", "doviv3 artist", "doviv3 album", "doviv3 artist - doviv3 title", QSize()},
        {fixture("l3_id3v1.mp3"), "doviv3 title", "doviv3 artist", "", "doviv3 artist - doviv3 title", QSize()},
        {fixture("l3_cbr128_44k_stereo.mp3"), "l3_cbr128_44k_stereo.mp3", "", "", "l3_cbr128_44k_stereo.mp3", QSize()},
        {covered, "Covered", "", "", "Covered", QSize(20, 10)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file.toStdString());
        startPlaying(r.file);
        EXPECT_EQ(text("titleLabel"), QString::fromLatin1(r.title));
        EXPECT_EQ(text("artistLabel"), QString::fromLatin1(r.artist));
        EXPECT_EQ(text("albumLabel"), QString::fromLatin1(r.album));
        const QPixmap cover = widget<QLabel>("coverLabel")->pixmap();
        if (r.cover.isEmpty()) {
            EXPECT_TRUE(cover.isNull());
        } else {
            // Scaled into the label, its shape kept.
            ASSERT_FALSE(cover.isNull());
            EXPECT_EQ(cover.width(), 2 * cover.height());
            EXPECT_EQ(cover.toImage().pixelColor(cover.width() / 2, cover.height() / 2), QColor(Qt::red));
        }
        EXPECT_TRUE(window.windowTitle().startsWith(QString::fromLatin1(r.caption))) << window.windowTitle().toStdString();
        EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("doviv3-player"))) << window.windowTitle().toStdString();
        clickButton("closeButton");
        EXPECT_TRUE(QTest::qWaitFor([this] { return window.windowTitle() == QStringLiteral("doviv3-player"); }, 3000))
            << window.windowTitle().toStdString();
        EXPECT_EQ(text("titleLabel"), QStringLiteral("No file open"));
    }
}

// Files dropped together make the queue: the first plays, and each next one when the one
// before ends; a file that cannot be played is named on the notice line, and the queue goes
// on past it. Next and Previous move along the queue.
TEST_F(PlayerWindowTest, DroppedFilesPlayOneAfterAnother)
{
    SKIP_WITHOUT_SOUND_SERVER();
    const QString bad = test_output("doviv3-player-bad.mp3");
    QByteArray noise(20000, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);   // no frame header holds in this
    write_bytes(bad, noise);
    const QString first = fixture("l3_mpeg2_22k_mono.mp3");
    const QString last = fixture("l3_id3v1.mp3");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(bad), QUrl::fromLocalFile(last)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(window.queue(), (QStringList{first, bad, last}));
    EXPECT_EQ(widget<QListWidget>("queueList")->count(), 3);
    EXPECT_EQ(window.fileName(), first);
    EXPECT_EQ(buttonState("previousButton"), QStringLiteral("Previous, disabled"));
    EXPECT_EQ(buttonState("nextButton"), QStringLiteral("Next, enabled"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.fileName() == last; }, 10000)) << log().toStdString();
    EXPECT_EQ(text("noticeLabel"), QStringLiteral("doviv3-player-bad.mp3: No audio could be decoded from the input file"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("titleLabel") == QStringLiteral("doviv3 title"); }, 2000));
    EXPECT_EQ(buttonState("nextButton"), QStringLiteral("Next, disabled"));

    clickButton("previousButton");
    EXPECT_EQ(window.fileName(), bad);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.fileName() == last; }, 3000)) << "the queue stopped at the bad file";

    window.playQueue({first, last});
    EXPECT_EQ(window.fileName(), first);
    clickButton("nextButton");
    EXPECT_EQ(window.fileName(), last);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state_is(PlayerWindow::PlaybackState::Playing); }, 2000));
}

// The event log is folded away until asked for, and folds away again.
TEST_F(PlayerWindowTest, EventLogIsFoldedUntilAsked)
{
    auto *log_view = widget<QPlainTextEdit>("eventLog");
    EXPECT_FALSE(log_view->isVisible());
    clickButton("logToggle");
    EXPECT_TRUE(log_view->isVisible());
    EXPECT_FALSE(log_view->size().isEmpty());
    EXPECT_EQ(buttonState("logToggle"), QStringLiteral("Hide events, enabled"));
    clickButton("logToggle");
    EXPECT_FALSE(log_view->isVisible());
    EXPECT_EQ(buttonState("logToggle"), QStringLiteral("Show events, enabled"));
}

// The mute button shows the control's mute, however it was set: checked, and "Muted".
TEST_F(PlayerWindowTest, MuteButtonShowsTheMute)
{
    auto *mute = widget<QPushButton>("muteButton");
    struct row {
        const char *name;
        std::function<void()> act;
        bool muted;
    };
    const row rows[] = {
        {"clicked", [this] { clickButton("muteButton"); }, true},
        {"unmuted by the control", [this] { window.control()->SetMute(false); }, false},
        {"muted by the control", [this] { window.control()->SetMute(true); }, true},
        {"clicked again", [this] { clickButton("muteButton"); }, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        r.act();
        EXPECT_EQ(mute->isChecked(), r.muted);
        EXPECT_EQ(buttonState("muteButton"), r.muted ? QStringLiteral("Muted, enabled") : QStringLiteral("Mute, enabled"));
        EXPECT_EQ(window.control()->GetMute(), r.muted);
    }
}

// Pictures of the form playing a tagged file, and paused after a seek, for a person to look at.
TEST_F(PlayerWindowTest, ScreenshotsPlayingAndPausedAreSaved)
{
    SKIP_WITHOUT_SOUND_SERVER();
    startPlaying(long_tagged_file());
    ASSERT_TRUE(heardPast(1500));
    EXPECT_TRUE(saveScreenshot("doviv3-player-playing.png"));
    press(Qt::Key_Space);
    auto *slider = widget<QSlider>("positionSlider");
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, slider_point(*slider, slider->maximum() * 40 / 100));
    EXPECT_EQ(settled("stateLabel", QStringLiteral("Paused")), QStringLiteral("Paused"));
    EXPECT_TRUE(saveScreenshot("doviv3-player-paused.png"));
}

// Plays a 2 s fixture into the test sound server: the slider and labels follow the playback
// and Finished reaches the log.
TEST_F(PlayerWindowTest, PlaybackMovesTheSliderAndEndsWithFinished)
{
    SKIP_WITHOUT_SOUND_SERVER();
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
    EXPECT_GT(highest * 4LL, slider->maximum() * 1LL) << "the slider did not follow the playback past a quarter";
    EXPECT_TRUE(stream.startsWith(QStringLiteral("MPEG 2 Layer III · "))) << stream.toStdString();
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
