// tests/integrations/qml/module_test.cpp
// The Doviv3 module under a QQmlEngine, with the real control and engine and no sound: it
// loads, Mp3Player carries every method of the control and only read-only properties, a
// refused file reaches onFinished and onErrorCode, and a failure the control raises reaches
// the script as an error instead of unwinding through the QML engine.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickImageProvider>
#include <QUrl>
#include <QMetaMethod>
#include <QMetaProperty>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bridge/file_names.h"
#include "control/doviv3.h"
#include "tests/integrations/qml/qml_snippet.h"
#include "tests/integrations/qml/view_properties.h"
#include "tests/support/engine_library.h"

// A method in failure messages, by its signature.
static void PrintTo(const QMetaMethod &method, std::ostream *out)
{
    *out << method.methodSignature().toStdString();
}

namespace {

using namespace std::chrono_literals;

// How long a refusal's properties are watched: several ticks of the type's timer.
constexpr auto A_FEW_TICKS = 400ms;

const QString bare_player = QStringLiteral("import Doviv3\nMp3Player {}\n");

QByteArray syncsafe(quint32 size)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, size >>= 7)
        bytes[i] = static_cast<char>(size & 0x7f);
    return bytes;
}

QByteArray big_endian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xff);
    return bytes;
}

// An ID3v2.3 tag of one front-cover picture frame holding png.
QByteArray id3v23_with_picture(const QByteArray &png)
{
    const QByteArray body = QByteArray("\0image/png\0\x03\0", 13) + png;
    const QByteArray frame = QByteArray("APIC") + big_endian(static_cast<quint32>(body.size())) + QByteArray(2, '\0') + body;
    return QByteArray("ID3\x03\0\0", 6) + syncsafe(static_cast<quint32>(frame.size())) + frame;
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A player that writes down its events in the order they came.
const QString recording_player = QStringLiteral(R"(
    import Doviv3
    Mp3Player {
        property var events: []
        onFinished: events.push("finished")
        onErrorCode: (number, description) => events.push("errorCode " + number + " " + description)
    }
)");

// With handlers for both events, written as a QML program writes them.
TEST(QmlModule, LoadsAndMakesAnMp3Player)
{
    qml_snippet bare(bare_player);
    ASSERT_NE(bare.object, nullptr) << bare.errors.toStdString();
    EXPECT_STREQ(bare.object->metaObject()->className(), "Mp3Player");
    QString name;
    QMetaObject::invokeMethod(bare.object.get(), "ControlName", Q_RETURN_ARG(QString, name));
    EXPECT_EQ(name, DOVIV3().ControlName()) << "a call does not reach the control";

    qml_snippet handled(recording_player);
    EXPECT_NE(handled.object, nullptr) << handled.errors.toStdString();
}

// The control's methods are its invokables below QWidget's.
std::vector<QMetaMethod> control_methods()
{
    std::vector<QMetaMethod> methods;
    const QMetaObject &control = DOVIV3::staticMetaObject;
    for (int index = control.methodOffset(); index < control.methodCount(); ++index) {
        if (control.method(index).methodType() == QMetaMethod::Method)
            methods.push_back(control.method(index));
    }
    return methods;
}

class QmlModuleMethod : public testing::TestWithParam<QMetaMethod>
{
};

// By name, parameter types and answer type, so a QML script written against the control's
// documentation calls Mp3Player the same way.
TEST_P(QmlModuleMethod, IsOnMp3PlayerAsOnTheControl)
{
    qml_snippet player(bare_player);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    const QMetaMethod &method = GetParam();
    const QMetaObject *type = player.object->metaObject();
    const int index = type->indexOfMethod(method.methodSignature().constData());
    ASSERT_GE(index, 0) << "Mp3Player has no " << method.methodSignature().toStdString();
    EXPECT_EQ(type->method(index).methodType(), QMetaMethod::Method) << "not invokable";
    EXPECT_EQ(type->method(index).returnMetaType(), method.returnMetaType());
}

INSTANTIATE_TEST_SUITE_P(Control, QmlModuleMethod, testing::ValuesIn(control_methods()),
                         [](const testing::TestParamInfo<QMetaMethod> &info) { return info.param.name().toStdString(); });

// A view binds to them; none is written from QML but the file and the control's two
// settings, and each says when it changed.
TEST(QmlModule, PropertiesAreTheViewsAndTheSettings)
{
    qml_snippet player(bare_player);
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    const QMetaObject *type = player.object->metaObject();
    QStringList found;
    for (int index = QObject::staticMetaObject.propertyCount(); index < type->propertyCount(); ++index) {
        const QMetaProperty property = type->property(index);
        found << QString::fromLatin1(property.name());
        const bool setting = std::find_if(settings.begin(), settings.end(), [&](const char *name) {
                                 return std::strcmp(name, property.name()) == 0;
                             }) != settings.end();
        EXPECT_EQ(property.isWritable(), setting) << property.name();
        EXPECT_TRUE(property.hasNotifySignal()) << property.name() << " has no change signal";
    }
    QStringList expected;
    for (const char *name : view_properties)
        expected << QString::fromLatin1(name);
    for (const char *name : settings)
        expected << QString::fromLatin1(name);
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
}

// volume and muted as a script writes them, and as the control's methods set them: the value
// kept (a volume clamped to 0..100), one change signal for each change and none for a write
// that changes nothing.
TEST(QmlModule, VolumeAndMutedAreTheControlsSettings)
{
    qml_snippet player(QStringLiteral(R"(
        import Doviv3
        Mp3Player {
            property var changes: []
            onVolumeChanged: changes.push("volume " + volume)
            onMutedChanged: changes.push("muted " + muted)
        }
    )"));
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    EXPECT_EQ(player.read("volume").toInt(), 100);
    EXPECT_FALSE(player.read("muted").toBool());
    struct row {
        const char *name;
        const char *script;   // a QML expression on the player
        int volume;
        bool muted;
        QStringList changes;   // since the row began
    };
    const row rows[] = {
        {"written", "volume = 40", 40, false, {"volume 40"}},
        {"the same again", "volume = 40", 40, false, {}},
        {"clamped", "volume = 250", 100, false, {"volume 100"}},
        {"set by the method", "SetVolume(-3)", 0, false, {"volume 0"}},
        {"muted", "muted = true", 0, true, {"muted true"}},
        {"unmuted by the method", "SetMute(false)", 0, false, {"muted false"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const int before = player.strings("changes").size();
        player.evaluate(QString::fromLatin1(r.script));
        EXPECT_EQ(player.read("volume").toInt(), r.volume);
        EXPECT_EQ(player.read("muted").toBool(), r.muted);
        EXPECT_EQ(player.evaluate(QStringLiteral("GetVolume()")).toInt(), r.volume);
        EXPECT_EQ(player.evaluate(QStringLiteral("GetMute()")).toBool(), r.muted);
        EXPECT_EQ(player.strings("changes").mid(before), r.changes);
    }
    EXPECT_TRUE(player.errors.isEmpty()) << player.errors.toStdString();
}

// A file the control refuses: Finished, then ErrorCode, both after the call (at the
// control's next tick), and no file is shown as open afterwards, not even paused after
// OpenMP3: the state is stopped, and the file invalid.
struct refusal_row {
    const char *name;
    const char *call;   // a QML expression on the player
    QStringList events;
};

class QmlModuleRefusal : public testing::TestWithParam<refusal_row>
{
};

TEST_P(QmlModuleRefusal, ReachesOnFinishedThenOnErrorCode)
{
    const refusal_row &row = GetParam();
    qml_snippet player(QString(recording_player).replace(
        QStringLiteral("property var events: []"),
        QStringLiteral("property var events: []\n function start() { %1; return events.length }").arg(QLatin1String(row.call))));
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    EXPECT_EQ(player.call("start").toInt(), 0) << "an event came inside the call";
    pump_for(A_FEW_TICKS);
    EXPECT_EQ(player.strings("events"), row.events);
    EXPECT_EQ(player.read("playbackState").toInt(), 0) << "shown as playing or paused";
    EXPECT_EQ(player.read("mediaStatus").toInt(), 4) << "not shown as invalid";
}

const QString missing_file = QStringLiteral("/nonexistent/doviv3/nothing.mp3");
const QStringList refused_missing = {QStringLiteral("finished"), QStringLiteral("errorCode 5 The input file or path is invalid")};
const QStringList refused_empty = {QStringLiteral("finished"), QStringLiteral("errorCode 3 The input file is empty ")};

INSTANTIATE_TEST_SUITE_P(Files, QmlModuleRefusal,
                         testing::Values(refusal_row{"PlayMissingFile", "PlayMP3('/nonexistent/doviv3/nothing.mp3')", refused_missing},
                                         refusal_row{"OpenMissingFile", "OpenMP3('/nonexistent/doviv3/nothing.mp3')", refused_missing},
                                         refusal_row{"PlayNoName", "PlayMP3('')", refused_empty}),
                         [](const testing::TestParamInfo<refusal_row> &info) { return std::string(info.param.name); });

// source takes the url a FileDialog or a DropArea gives: the control is handed the file's
// own name ("%20" a blank, "%E9" the byte 0xE9 of a name that is not UTF-8), reads it back as
// a file:// url, and errorOccurred names the file as the control took it.
TEST(QmlModule, SourceIsAFileUrl)
{
    qml_snippet player(QStringLiteral(R"(
        import Doviv3
        Mp3Player {
            property var named: []
            onErrorOccurred: (code, text, source) => named.push(source)
        }
    )"));
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    struct row {
        const char *name;
        const char *url;
        QString file;
    };
    const row rows[] = {
        {"a blank", "file:///nonexistent/doviv3/a%20b.mp3", QStringLiteral("/nonexistent/doviv3/a b.mp3")},
        {"UTF-8", "file:///nonexistent/doviv3/caf%C3%A9.mp3", QStringLiteral("/nonexistent/doviv3/caf\u00e9.mp3")},
        {"a Latin-1 byte", "file:///nonexistent/doviv3/caf%E9.mp3",
         decode_file_name(QByteArrayLiteral("/nonexistent/doviv3/caf\xe9.mp3"))},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        player.evaluate(QStringLiteral("source = \"%1\"").arg(QLatin1String(r.url)));
        auto *state = qobject_cast<DOVIV3State *>(player.evaluate(QStringLiteral("State()")).value<QObject *>());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->source(), r.file);
        EXPECT_EQ(player.read("source").toUrl(), QUrl::fromLocalFile(r.file));
        ASSERT_TRUE(pump_until([&] { return player.strings("named").size() == 1; }, 2s));
        EXPECT_EQ(player.strings("named").first(), r.file);
        player.evaluate(QStringLiteral("named = []"));
    }
}

// The cover of a tagged file reaches an Image element through the engine's image provider,
// under a new url each time it changes; a file without one has none.
TEST(QmlModule, CoverUrlShowsTheCoverInAnImage)
{
    scratch_dir dir;
    QImage picture(12, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    const QString covered = QString::fromStdString(dir.file("covered.mp3"));
    const QString bare = QString::fromStdString(dir.file("bare.mp3"));
    write_bytes(covered, id3v23_with_picture(png) + QByteArray(1024, '\0'));
    write_bytes(bare, QByteArray(1024, '\0'));
    qml_snippet player(QStringLiteral(R"(
        import QtQuick
        import Doviv3
        Item {
            property alias player: player
            Mp3Player { id: player }
            Image { objectName: "cover"; source: player.coverUrl }
        }
    )"));
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    QString first;
    for (const QString &file : {covered, bare, covered}) {
        SCOPED_TRACE(file.toStdString());
        player.evaluate(QStringLiteral("player.source = \"%1\"").arg(QUrl::fromLocalFile(file).toString()));
        const QUrl url = player.evaluate(QStringLiteral("player.coverUrl")).toUrl();
        if (file == bare) {
            EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
            continue;
        }
        ASSERT_EQ(url.scheme(), QStringLiteral("image"));
        auto *provider = dynamic_cast<QQuickImageProvider *>(player.engine.imageProvider(url.host()));
        ASSERT_NE(provider, nullptr) << "no image provider " << url.host().toStdString();
        QSize size;
        const QImage shown = provider->requestImage(url.path().mid(1), &size, QSize());
        EXPECT_EQ(size, QSize(12, 10));
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_NE(url.toString(), first) << "the same url for a new cover: an Image would show its cached picture";
        first = url.toString();
    }
}

// Sets an environment variable for one test (unset with nullopt) and puts the old value back.
struct scoped_env {
    std::string name;
    std::optional<std::string> saved;

    scoped_env(const char *variable, const std::optional<std::string> &value) : name(variable)
    {
        if (const char *old = std::getenv(variable))
            saved = old;
        value ? setenv(variable, value->c_str(), 1) : unsetenv(variable);
    }
    ~scoped_env() { saved ? setenv(name.c_str(), saved->c_str(), 1) : unsetenv(name.c_str()); }
};

// The control raises error 70 when the engine folder in its own base can be written by
// others. A C++ exception through the QML engine would end the program; the script gets
// an Error with the control's text, and the call answers undefined.
TEST(QmlModule, FailureTheControlRaisesIsAScriptError)
{
    host_services_recorder host;   // a message box would wait for a click
    scratch_dir dir;
    const std::string base = dir.file("doviv3-" + std::to_string(geteuid()));
    const std::string shared_folder = base + "/ZEZUzivizev";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(shared_folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared_folder.c_str(), 0777), 0);
    scoped_env no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    scoped_env temporary("TMPDIR", dir.path);

    // No control is alive here, so the engine is loaded afresh, from the shared folder.
    qml_snippet player(QStringLiteral(R"(
        import Doviv3
        Mp3Player {
            property var answer: "not called"
            function start(file) {
                try {
                    answer = PlayMP3(file)
                    return "no error"
                } catch (error) {
                    return error.message
                }
            }
        }
    )"));
    ASSERT_NE(player.object, nullptr) << player.errors.toStdString();
    QVariant message;
    QMetaObject::invokeMethod(player.object.get(), "start", Q_RETURN_ARG(QVariant, message),
                              Q_ARG(QVariant, QString::fromStdString(fixture_path("l3_mpeg2_22k_mono.mp3"))));
    EXPECT_TRUE(message.toString().contains(QStringLiteral("Unable to use the destination folder"))) << message.toString().toStdString();
    EXPECT_EQ(player.read("answer").toString(), QStringLiteral("not called")) << "the assignment after the error ran";
    EXPECT_TRUE(host.messages.empty()) << "the control showed a message box";
}

}   // namespace
