// tests/control/interface_test.cpp
// The control as a script host sees it: its methods in slot order with their signatures,
// results and help strings, each one called by name; its events; the error texts; its fixed
// size and its picture. Nothing here plays: the engine is loaded and asked, and started only
// for a conversion whose failure gives an error text its reason.
#include <chrono>
#include <thread>

#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QImage>
#include <QMetaEnum>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "bridge/dll_interface2.h"
#include "resources/version_record.h"
#include "tests/control/control_host.h"
#include "tests/support/engine_library.h"
#include "test_paths.h"

// The friend the control declares for its tests: its private error helper.
struct doviv3_test_access {
    static void RaiseErrorCode(DOVIV3 &control, qint32 code) { control.RaiseErrorCode(code); }
};

namespace {

// What a method answers before anything was played: the engine publishes zeros.
enum class idle_answer {
    exactly,      // the row's value
    eight_chars,  // a time string: always 8 characters
    count,        // a device count: 0 or more
    state,        // the control's own state object, the same at every call
};

struct method_row {
    const char *declaration;
    const char *result_type;
    const char *help;
    QVariant argument;   // invalid: the method takes none
    idle_answer check;
    QVariant idle;
};

const QString EMPTY;

// The interface in slot order.
const method_row methods[] = {
    {"OpenMP3(QString Filename)", "QVariant", "It will load the mp3 file passed as Filename and wait until the ResumeMP3 function is called", EMPTY, idle_answer::exactly, {}},
    {"PlayMP3(QString Filename)", "QVariant", "It will load the mp3 file passed as Filename and play it immediately", EMPTY, idle_answer::exactly, {}},
    {"PauseMP3()", "QVariant", "It will pause the playback", {}, idle_answer::exactly, {}},
    {"ResumeMP3()", "QVariant", "It will resume the playback", {}, idle_answer::exactly, {}},
    {"CloseMP3()", "QVariant", "It will close the mp3 file and stop the playback", {}, idle_answer::exactly, {}},
    {"GetStatusMP3()", "bool", "This function will retrieve the status of the decoder", {}, idle_answer::exactly, false},
    {"IsVBR()", "bool", "It will retrieve whether the mp3 file is VBR ( variable bit rate)", {}, idle_answer::exactly, false},
    {"GetSeconds()", "qint32", "This function will retrieve the number of seconds of playback based in the bytes read from the mp3 file", {}, idle_answer::exactly, 0},
    {"GetBitrate()", "qint32", "It will retrieve the bitrate of the mp3 file", {}, idle_answer::exactly, 0},
    {"GetMP3Layer()", "QString", "It will retrieve the layer of the mp3 file ", {}, idle_answer::exactly, EMPTY},
    {"GetSampleRate()", "qint32", "It will retrieve the sample rate of the mp3 file ", {}, idle_answer::exactly, 0},
    {"GetLength()", "qint32", "It will retrieve the size in bytes of the mp3 file ", {}, idle_answer::exactly, 0},
    {"GetStereoMode()", "QString", "This function will retrieve a string with the stereo mode of the mp3 file", {}, idle_answer::exactly, EMPTY},
    {"GetMP3LengthTime()", "qint32", "It will retrieve the length of the mp3 file in milliseconds", {}, idle_answer::exactly, 0},
    {"GetTimePlayedString()", "QString", "It will retrieve a string with the playback position in the format \"hh:mm:ss\"", {}, idle_answer::eight_chars, {}},
    {"GetTimeMP3String()", "QString", "It will retrieve a string with the length of the mp3 file in the format \"hh:mm:ss\"", {}, idle_answer::eight_chars, {}},
    {"GetSecondsPositionInFile()", "qint32", "It will retrieve the playback position in seconds ( use GetSeconds instead )", {}, idle_answer::exactly, 0},
    {"SeekMP3(qint32 NewValue)", "QVariant", "This function will change the position of the playback based on the size of the file in bytes", qint32(1000), idle_answer::exactly, {}},
    {"GetMP3LengthSeconds()", "qint32", "This function will retrieve the number of seconds of the loaded mp3 file", {}, idle_answer::exactly, 0},
    {"GetPercentPosition()", "qint32", "It is usefull to update a slider with the playback position", {}, idle_answer::exactly, 0},
    {"SetPlaybackPercentPosition(qint32 NewValue)", "qint32", "This function will change the position of the playback", qint32(50), idle_answer::exactly, 0},
    {"SetWaveOutDevice(qint32 NewValue)", "QVariant", "This function will set the wave out device that will play the MP3 file", qint32(-1), idle_answer::exactly, QVariant::fromValue<qint32>(0)},
    {"GetWaveOutDevicesName(qint32 DevNum)", "QString", "This function will retrieve the name of the wave out devices", qint32(-5), idle_answer::exactly, EMPTY},
    {"GetNumberofWaveOutDevices()", "qint32", "It will retrieve the number of wave out devices ( soundcards ) you have installed in the system", {}, idle_answer::count, {}},
    {"ControlName()", "QString", "It will retrieve the name of the control", {}, idle_answer::exactly, QStringLiteral("ZOR IR3 Eredur IDA 1.0.0")},
    {"About()", "QVariant", "It will show the aboutbox of the control", {}, idle_answer::exactly, {}},
    {"Rera_VAZUzevurud()", "QVariant", "It will just start your default browser and connect to our primary homepage at https://www.example.com/doviv3", {}, idle_answer::exactly, {}},
    {"IsPaused()", "bool", "It will retrieve whether the playback is paused", {}, idle_answer::exactly, false},
    {"SetVolume(qint32 percent)", "QVariant", "It will set the playback volume in percent, from 0 to 100 ( 50 is half the amplitude )", qint32(100), idle_answer::exactly, {}},
    {"GetVolume()", "qint32", "It will retrieve the playback volume in percent", {}, idle_answer::exactly, 100},
    {"SetMute(bool muted)", "QVariant", "It will mute the playback when muted is true and unmute it when false", false, idle_answer::exactly, {}},
    {"GetMute()", "bool", "It will retrieve whether the playback is muted", {}, idle_answer::exactly, false},
    // With no file the length is unknown, so the target is answered as asked.
    {"SetTimePosition(qint32 milliseconds)", "qint32", "This function will change the position of the playback to the time passed in milliseconds", qint32(60000), idle_answer::exactly, qint32(60000)},
    {"State()", "DOVIV3State*", "It will retrieve the object that tells what is playing and signals what changed", {}, idle_answer::state, {}},
    {"QueueMP3(QString Filename)", "QVariant", "It will play the mp3 file passed as Filename when the current one ends, without a gap", EMPTY, idle_answer::exactly, {}},
};

QByteArray name_of(const char *signature)
{
    QByteArray text(signature);
    return text.left(text.indexOf('('));
}

// A row's declaration, "SeekMP3(qint32 NewValue)", taken apart: the name, the parameter's
// type and its name. Methods take one parameter at most.
struct declaration_parts {
    QByteArray name;
    QList<QByteArray> types, names;
};

declaration_parts declared(const char *declaration)
{
    QByteArray text(declaration);
    declaration_parts parts{name_of(declaration), {}, {}};
    QByteArray parameter = text.mid(text.indexOf('(') + 1).chopped(1);
    if (!parameter.isEmpty()) {
        parts.types.push_back(parameter.split(' ')[0]);
        parts.names.push_back(parameter.split(' ')[1]);
    }
    return parts;
}

// Calls a method by its name the way a script host does: look the name up in the
// meta-object, then invoke it with the host's values.
QVariant call_by_name(QObject &object, const QByteArray &name, const QVariant &argument)
{
    const QMetaObject *meta = object.metaObject();
    QMetaMethod method;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            method = meta->method(i);
    }
    if (!method.isValid()) {
        ADD_FAILURE() << "no method " << name.constData();
        return {};
    }
    QVariant result(method.returnMetaType());
    QVariant wrapped;   // a QVariant result is written into a QVariant of its own
    QGenericReturnArgument answer = method.returnMetaType() == QMetaType::fromType<QVariant>()
                                        ? QGenericReturnArgument("QVariant", &wrapped)
                                        : QGenericReturnArgument(method.typeName(), result.data());
    bool called = argument.isValid()
                      ? method.invoke(&object, Qt::DirectConnection, answer,
                                      QGenericArgument(argument.typeName(), argument.constData()))
                      : method.invoke(&object, Qt::DirectConnection, answer);
    EXPECT_TRUE(called) << "invoking " << name.constData();
    return method.returnMetaType() == QMetaType::fromType<QVariant>() ? wrapped : result;
}

std::vector<QMetaMethod> own_methods(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    std::vector<QMetaMethod> found;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == type)
            found.push_back(meta.method(i));
    }
    return found;
}

QString help_of(const QMetaObject &meta, const char *name)
{
    int index = meta.indexOfClassInfo(name);
    return index < 0 ? QStringLiteral("<none>") : QString::fromUtf8(meta.classInfo(index).value());
}

struct ControlMethods : testing::Test {
    host_services_recorder host;
    DOVIV3 control;
    event_log log{control};

    void TearDown() override { EXPECT_TRUE(host.messages.empty()) << "the bridge showed a message box"; }
};

int pixels(int twips, int dpi)
{
    return qRound(twips * dpi / 1440.0);
}

}   // namespace

// The version record a host reads at run time is the one the library was built with.
TEST(ControlInterface, VersionRecordAsClassInfo)
{
    const QMetaObject &meta = DOVIV3::staticMetaObject;
    struct row {
        const char *name;
        const char *value;
    };
    const row rows[] = {
        {"FileVersion", control_version.FileVersion},       {"ProductVersion", control_version.ProductVersion},
        {"FileDescription", control_version.FileDescription}, {"ProductName", control_version.ProductName},
        {"InternalName", control_version.InternalName},     {"OriginalFilename", control_version.OriginalFilename},
    };
    for (const row &r : rows)
        EXPECT_EQ(help_of(meta, r.name), QString::fromUtf8(r.value)) << r.name;
}

TEST(ControlInterface, MethodsInSlotOrderWithResultsAndHelp)
{
    const QMetaObject &meta = DOVIV3::staticMetaObject;
    qRegisterMetaType<DOVIV3State *>();   // so that its name is known, as a script host's use makes it
    std::vector<QMetaMethod> found = own_methods(meta, QMetaMethod::Method);
    ASSERT_EQ(found.size(), std::size(methods));
    for (std::size_t i = 0; i < found.size(); ++i) {
        const method_row &row = methods[i];
        SCOPED_TRACE(row.declaration);
        // Types compare as the meta-type system sees them: moc writes qint32 as int.
        declaration_parts parts = declared(row.declaration);
        EXPECT_EQ(found[i].name(), parts.name);
        ASSERT_EQ(found[i].parameterCount(), parts.types.size());
        for (int k = 0; k < parts.types.size(); ++k)
            EXPECT_EQ(found[i].parameterMetaType(k), QMetaType::fromName(parts.types[k])) << parts.types[k].constData();
        EXPECT_EQ(found[i].parameterNames(), parts.names);
        EXPECT_EQ(found[i].returnMetaType(), QMetaType::fromName(row.result_type)) << found[i].typeName();
        EXPECT_EQ(found[i].access(), QMetaMethod::Public);
        EXPECT_EQ(help_of(meta, name_of(row.declaration)), QString::fromUtf8(row.help));
    }
    // Methods only: a host sets nothing, and nothing is stored with its form.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    EXPECT_TRUE(own_methods(meta, QMetaMethod::Slot).empty());
}

TEST(ControlInterface, EventsAndTypeLibrary)
{
    const QMetaObject &meta = DOVIV3::staticMetaObject;
    struct row {
        const char *signature;
        const char *help;
    };
    const row events[] = {
        {"ErrorCode(qint32&,QString&)", "This event will return the errors generated in the control"},
        {"Finished()", "This event will be raised in the end of the playback"},
    };
    std::vector<QMetaMethod> found = own_methods(meta, QMetaMethod::Signal);
    ASSERT_EQ(found.size(), std::size(events));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].methodSignature(), QMetaObject::normalizedSignature(events[i].signature));
        EXPECT_EQ(help_of(meta, name_of(events[i].signature)), QString::fromUtf8(events[i].help));
    }
    const std::pair<const char *, const char *> library[] = {
        {"TypeLibrary", "RODIZ3100i"},
        {"TypeLibraryLCID", "1033"},
        {"TypeLibraryHelpString", "ZOR IR3 Eredur IDA 1.0.0"},
        {"DefaultInterface", "_DOVIV3"},
        {"EventsInterface", "__DOVIV3"},
    };
    for (const auto &[name, value] : library)
        EXPECT_EQ(help_of(meta, name), QString::fromUtf8(value)) << name;
}

// A script host finds the state object's properties and signals by name: read-only, each
// with its change signal (the stream's share one), and the errorOccurred signal.
TEST_F(ControlMethods, StateObjectByName)
{
    QObject *state = call_by_name(control, "State", {}).value<DOVIV3State *>();
    ASSERT_NE(state, nullptr);
    const QMetaObject &meta = *state->metaObject();
    struct row {
        const char *property;
        const char *type;
        const char *notify;
        QVariant idle;
    };
    const row rows[] = {
        {"source", "QString", "sourceChanged", QString()},
        {"playbackState", "DOVIV3State::PlaybackState", "playbackStateChanged", 0},
        {"mediaStatus", "DOVIV3State::MediaStatus", "mediaStatusChanged", 0},
        {"position", "qlonglong", "positionChanged", qint64(0)},
        {"duration", "qlonglong", "durationChanged", qint64(0)},
        {"mpegVersion", "QString", "streamChanged", QString()},
        {"layer", "int", "streamChanged", 0},
        {"bitrate", "int", "streamChanged", 0},
        {"vbr", "bool", "streamChanged", false},
        {"sampleRate", "int", "streamChanged", 0},
        {"channelMode", "QString", "streamChanged", QString()},
        {"metaData", "QVariantMap", "metaDataChanged", QVariantMap()},
        {"coverArt", "QImage", "coverArtChanged", QImage()},
        {"volume", "int", "volumeChanged", 100},
        {"muted", "bool", "mutedChanged", false},
    };
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), static_cast<int>(std::size(rows)));
    for (const row &r : rows) {
        SCOPED_TRACE(r.property);
        const QMetaProperty property = meta.property(meta.indexOfProperty(r.property));
        ASSERT_TRUE(property.isValid());
        EXPECT_STREQ(property.typeName(), r.type);
        EXPECT_FALSE(property.isWritable());
        ASSERT_TRUE(property.hasNotifySignal());
        EXPECT_EQ(property.notifySignal().name(), QByteArray(r.notify));
        const QVariant value = property.read(state);
        if (property.isEnumType())
            EXPECT_EQ(value.toInt(), r.idle.toInt());
        else
            EXPECT_EQ(value, r.idle);
    }
    EXPECT_STREQ(QMetaEnum::fromType<DOVIV3State::PlaybackState>().valueToKey(DOVIV3State::PausedState), "PausedState");
    EXPECT_STREQ(QMetaEnum::fromType<DOVIV3State::MediaStatus>().valueToKey(DOVIV3State::InvalidMedia), "InvalidMedia");
    EXPECT_GE(meta.indexOfSignal(QMetaObject::normalizedSignature("errorOccurred(qint32,QString,QString)")), 0);
    // The volume and mute follow the control's setters, with their signals.
    QSignalSpy volumes(state, SIGNAL(volumeChanged(int)));
    QSignalSpy mutes(state, SIGNAL(mutedChanged(bool)));
    control.SetVolume(40);
    control.SetVolume(40);
    control.SetMute(true);
    EXPECT_EQ(volumes.count(), 1);
    EXPECT_EQ(mutes.count(), 1);
    EXPECT_EQ(state->property("volume").toInt(), 40);
    EXPECT_TRUE(state->property("muted").toBool());
    control.SetVolume(100);
    control.SetMute(false);
}

// Every method called by name before anything was played. The engine is loaded by the
// first engine-facing call and answers zeros; the control's conversions make of them what
// a host expects (False, 0, empty strings, an Empty Variant).
TEST_F(ControlMethods, EveryMethodAnswersByNameBeforeAnythingPlayed)
{
    close_about_box_soon(control);   // for About
    for (const method_row &row : methods) {
        SCOPED_TRACE(row.declaration);
        QVariant answer = call_by_name(control, name_of(row.declaration), row.argument);
        switch (row.check) {
        case idle_answer::exactly:
            EXPECT_EQ(answer.metaType(), row.idle.metaType());
            EXPECT_EQ(answer, row.idle);
            break;
        case idle_answer::eight_chars:
            EXPECT_EQ(answer.toString().size(), 8) << '"' << answer.toString().toStdString() << '"';
            break;
        case idle_answer::count:
            EXPECT_EQ(answer.metaType(), QMetaType::fromType<qint32>());
            EXPECT_GE(answer.toInt(), 0);
            break;
        case idle_answer::state:
            ASSERT_EQ(answer.metaType(), QMetaType::fromType<DOVIV3State *>());
            EXPECT_EQ(answer.value<DOVIV3State *>(), control.State());
            EXPECT_EQ(control.State()->parent(), &control);   // it lives as long as the control
            break;
        }
    }
    // OpenMP3, PlayMP3 and QueueMP3 were given an empty name (refused at a later tick, which
    // may come while About's box runs its own loop; the name queued after PlayMP3's is told
    // without a Finished of its own), Rera_VAZUzevurud opened the home page with no owner
    // window.
    pump_until([&] { return log.events.size() >= 5; }, std::chrono::seconds(1));
    EXPECT_EQ(log.events, (std::vector<QString>{"Finished", "ErrorCode 3 The input file is empty ", "Finished",
                                                "ErrorCode 3 The input file is empty ",
                                                "ErrorCode 3 The input file is empty "}));
    ASSERT_EQ(host.urls.size(), 1u);
    EXPECT_EQ(host.urls[0].url, QStringLiteral("https://www.example.com/doviv3"));
    EXPECT_EQ(host.urls[0].owner, nullptr);
}

TEST_F(ControlMethods, ErrorCodeNumbersAndTexts)
{
    struct row {
        qint32 code;
        const char *raised;
    };
    const row rows[] = {
        {2, "ErrorCode 2 The input file is the same as the output"},
        {3, "ErrorCode 3 The input file is empty "},
        {4, "ErrorCode 4 The outputfile file is empty "},
        {5, "ErrorCode 5 The input file or path is invalid"},
        {6, "ErrorCode 6 The output file or path is invalid"},
        {7, "ErrorCode 7 No audio could be decoded from the input file"},
        {8, "ErrorCode 8 The audio device could not be opened"},
        {9, "ErrorCode 9 The output file could not be written: unknown error"},   // no run failed to write
        {10, "ErrorCode 255 Unexpected error"},
        {0, "ErrorCode 255 Unexpected error"},
        {-1, "ErrorCode 255 Unexpected error"},
        {255, "ErrorCode 255 Unexpected error"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.code);
        log.events.clear();
        doviv3_test_access::RaiseErrorCode(control, r.code);
        EXPECT_EQ(log.events, std::vector<QString>{QString::fromLatin1(r.raised)});
    }
}

// ErrorCode 9 ends with the reason the engine gave for its last run's failed output.
TEST_F(ControlMethods, OutputNotWrittenGivesTheEnginesReason)
{
    LoadEngine(false);
    ASSERT_EQ(CallEngineStrings(QStringLiteral("test1"), QString::fromStdString(fixture_path("l3_mpeg2_22k_mono.mp3")),
                                QStringLiteral("-owav:/dev/full"), QStringLiteral("argumento--2")),
              1);
    ASSERT_EQ(CallEngineValues(QStringLiteral("test3"), 3, 0, 0), 1);
    for (int polls = 0; polls < 1000 && CallEngineValues(QStringLiteral("bstatus"), 0, 0, 0) != 0; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(CallEngineValues(QStringLiteral("bresult"), 0, 0, 0), 3);
    log.events.clear();
    doviv3_test_access::RaiseErrorCode(control, 9);
    EXPECT_EQ(log.events,
              std::vector<QString>{QStringLiteral("ErrorCode 9 The output file could not be written: No space left on device")});
}

// The event hands out references to copies: a handler that writes into them changes what
// later handlers of the same event see, but never what the control raises next time.
TEST_F(ControlMethods, HandlerWritingIntoErrorCodeChangesNothingInTheControl)
{
    log.on_error = [](qint32 &number, QString &description) {
        number = 99;
        description = QStringLiteral("changed by the host");
    };
    doviv3_test_access::RaiseErrorCode(control, 5);
    doviv3_test_access::RaiseErrorCode(control, 5);
    control.PlayMP3(QString());
    pump_until([&] { return log.events.size() >= 4; }, std::chrono::seconds(1));
    EXPECT_EQ(log.events, (std::vector<QString>{"ErrorCode 5 The input file or path is invalid",
                                                "ErrorCode 5 The input file or path is invalid", "Finished",
                                                "ErrorCode 3 The input file is empty "}));
}

// Whatever size the container asks for, and however it asks, the control stays 560 x 560
// twips at the screen's resolution.
TEST(ControlSize, StaysAt560TwipsWhateverTheContainerAsks)
{
    struct row {
        const char *name;
        std::function<void(DOVIV3 &)> ask;
    };
    const row rows[] = {
        {"resize to 2000 x 1000", [](DOVIV3 &c) { c.resize(2000, 1000); }},
        {"resize to 1 x 1", [](DOVIV3 &c) { c.resize(1, 1); }},
        {"geometry 500 x 20", [](DOVIV3 &c) { c.setGeometry(10, 10, 500, 20); }},
        {"limits lifted, then 300 x 300",
         [](DOVIV3 &c) {
             c.setMinimumSize(0, 0);
             c.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
             c.resize(300, 300);
         }},
        {"a stretching layout in a 800 x 600 window",
         [](DOVIV3 &c) {
             auto *window = new QWidget;
             auto *layout = new QVBoxLayout(window);
             layout->addWidget(&c, 1);
             window->resize(800, 600);
             window->show();
             QCoreApplication::processEvents();
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // A hidden widget gets its resize notice when it is shown; either way the control
        // ends at its size.
        for (bool shown_first : {true, false}) {
            auto control = std::make_unique<DOVIV3>();
            if (shown_first)
                control->show();
            r.ask(*control);
            control->show();
            QCoreApplication::processEvents();
            const QSize expected(pixels(560, control->logicalDpiX()), pixels(560, control->logicalDpiY()));
            EXPECT_EQ(control->size(), expected) << (shown_first ? "shown, then asked" : "asked, then shown");
            QWidget *window = control->window() != control.get() ? control->window() : nullptr;
            control.reset();
            delete window;
        }
    }
}

// The control draws a loudspeaker of its own over its whole area. The picture is kept in the
// test's folder for a person to look at.
TEST(ControlPicture, DrawsItsLoudspeaker)
{
    DOVIV3 control;
    control.show();
    QPixmap picture = control.grab();
    ASSERT_EQ(picture.size(), control.size() * picture.devicePixelRatio());
    EXPECT_TRUE(picture.save(QStringLiteral(DOVIV3_TEST_OUTPUT "/doviv3-control.png")));

    // More than the background: the speaker's outline, body and cone are drawn.
    QImage image = picture.toImage();
    const QRgb background = image.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != background;
    }
    EXPECT_GT(drawn, image.width() * image.height() / 10);
    EXPECT_LT(drawn, image.width() * image.height());
}
