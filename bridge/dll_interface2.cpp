// bridge/dll_interface2.cpp
// Extraction, loading and calling of the engine. The engine file lives in a folder of its own
// under the temporary directory and is rewritten only when its content differs from what the
// control carries, so several processes (and versions) can share it safely.
#include "bridge/dll_interface2.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/adler32_module.h"
#include "bridge/file_names.h"
#include "bridge/host_services.h"
#include "resources/engine_resource.h"
#include "resources/version_record.h"

namespace {

constexpr int32_t ENGINE_RESOURCE = 1;
const char *const ENGINE_FOLDER = "ZEZUzivizev/";
const char *const ENGINE_FILE = "doviv3.dll";

// The most the engine writes into an answer buffer (a device name of 31 characters and its
// zero). A caller's buffer shorter than that still gets room for it.
constexpr int ANSWER_ROOM = 32;

void show_message(const char *text)
{
    control_host_services().message_box(QString::fromLatin1(control_title), QString::fromLatin1(text));
}

bridge_error unexpected_error()
{
    return bridge_error(5001, QStringLiteral("Unexpected error , please contact the developer ") +
                                  QString::fromLatin1(maker_support_address));
}

// Answers 0 when the entry can be called; shows the reason and answers -1 otherwise.
int check_entry()
{
    if (bridge().EngineHandle == nullptr) {
        show_message("error loading the dll");
        return -1;
    }
    if (bridge().EngineEntry == nullptr) {
        show_message("error locating the interface1 function ");
        return -1;
    }
    return 0;
}

// A string as the engine and the file system see it: UTF-8, zero-terminated, with the bytes
// of a name that is not valid UTF-8 kept as they were read (file_names.h).
QByteArray encoded(const QString &text)
{
    return encode_file_name(text);   // constData() is zero-terminated
}

// An answer buffer: the encoded string and its zero, with spare room after it.
std::vector<char> answer_buffer(const QString &text, int &length)
{
    QByteArray bytes = encoded(text);
    length = static_cast<int>(bytes.size()) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(std::max(length, ANSWER_ROOM)) + 1, '\0');
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

intptr_t address(const char *bytes) { return reinterpret_cast<intptr_t>(bytes); }

}   // namespace

bridge_state &bridge()
{
    thread_local bridge_state state;
    return state;
}

namespace {

QString with_separator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Why a folder cannot be trusted with the engine, or an empty text: it must be a real folder
// (not a link to one), this user's, and writable by nobody else. Another user who could
// write there could put a library of their own in the engine's place.
QString untrusted_because(const QString &folder)
{
    struct stat status;
    // Cleaned first: with a separator at its end, lstat would follow a link.
    if (lstat(encoded(QDir::cleanPath(folder)).constData(), &status) != 0)
        return QStringLiteral("it cannot be found");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("it is not a folder");
    if (status.st_uid != geteuid())
        return QStringLiteral("it belongs to another user");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may write to it");
    return {};
}

}   // namespace

// The temporary folder is shared by all users on Linux: the engine goes under a base that is
// this user's alone. $XDG_RUNTIME_DIR when it is set and fit for that, else a folder of this
// user's in TMPDIR (as given, cleaned) or the system's temporary folder.
QString GetTempFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && untrusted_because(runtime).isEmpty())
        return with_separator(QDir(runtime).absolutePath());
    // Not QDir::tempPath() for TMPDIR: it resolves links and so answers nothing for a folder
    // that does not exist yet, which LoadEngine is about to create.
    QString temporary = qEnvironmentVariable("TMPDIR");
    temporary = temporary.isEmpty() ? QDir::tempPath() : QDir(temporary).absolutePath();
    return with_separator(with_separator(temporary) + QStringLiteral("doviv3-%1").arg(geteuid()));
}

bool MakeFolderPath(const QString &Path)
{
    QDir().mkpath(Path);
    return QFileInfo(Path).isDir();
}

QString MakePrivateFolder(const QString &Path)
{
    QByteArray path = encoded(QDir::cleanPath(Path));
    struct stat status;
    if (lstat(path.constData(), &status) != 0) {
        QDir().mkpath(QFileInfo(QDir::cleanPath(Path)).path());   // the parents, as a user's own
        if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("it cannot be made");
    }
    return untrusted_because(Path);
}

uint32_t ResourceChecksum(int32_t Id)
{
    resource_bytes resource = control_resource(Id);
    return resource.data == nullptr ? 0 : ByteChecksum(resource.data, resource.size);
}

namespace {

QByteArray read_engine_file(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw unexpected_error();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unexpected_error();
    return bytes;
}

uint32_t checksum_of(const QByteArray &bytes)
{
    return ByteChecksum(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

// A file is kept only when it holds resource Id byte for byte: the checksum is only a quick
// first test, since a file of another content with the same checksum is easy to make.
bool file_is_resource(const QString &Path, int32_t Id)
{
    QByteArray bytes = read_engine_file(Path);
    resource_bytes resource = control_resource(Id);
    return resource.data != nullptr && checksum_of(bytes) == ResourceChecksum(Id) &&
           static_cast<std::size_t>(bytes.size()) == resource.size &&
           std::equal(resource.data, resource.data + resource.size, reinterpret_cast<const unsigned char *>(bytes.constData()));
}

// The base and the engine folder in it, each this user's own, or bridge error 70.
void make_engine_folder(const QString &folder)
{
    for (const QString &level : {GetTempFolder(), folder}) {
        QString refused = MakePrivateFolder(level);
        if (refused.isEmpty())
            continue;
        const QFileInfo found(level);
        if (!found.exists() && !found.isSymLink())
            throw bridge_error(70, QStringLiteral("Unable to create the destination folder ") + level);
        throw bridge_error(70, QStringLiteral("Unable to use the destination folder %1: %2").arg(level, refused));
    }
}

}   // namespace

uint32_t FileChecksum(const QString &Path)
{
    return checksum_of(read_engine_file(Path));
}

namespace {

// Writes the resource beside Path and renames it into place in one step, so another process
// never loads a half-written engine, and one that has just found the old file still finds a
// file: it sees the old engine or the new, never none. Answers false when nothing changed.
bool put_resource_in_place(const QString &Path, int32_t Id)
{
    resource_bytes resource = control_resource(Id);
    if (resource.data == nullptr)
        return false;
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char *>(resource.data), static_cast<qint64>(resource.size));
    return file.commit();
}

}   // namespace

// A failure leaves no file; the load that follows reports it.
void WriteResourceToFile(const QString &Path, int32_t Id)
{
    put_resource_in_place(Path, Id);
}

void LoadEngine(bool Force)
{
    bridge_state &state = bridge();
    if (!Force && state.EngineLoaded)
        return;
    try {
        const QString folder = GetTempFolder() + QLatin1String(ENGINE_FOLDER);
        state.EnginePath = folder + QLatin1String(ENGINE_FILE);
        make_engine_folder(folder);
        if (QFileInfo::exists(state.EnginePath)) {
            // The new engine replaces the old in one rename rather than a delete and a write:
            // between those, another host that had just seen the file would find none.
            if (!file_is_resource(state.EnginePath, ENGINE_RESOURCE) &&
                !put_resource_in_place(state.EnginePath, ENGINE_RESOURCE))
                throw unexpected_error();
        } else {
            WriteResourceToFile(state.EnginePath, ENGINE_RESOURCE);
        }
    } catch (const bridge_error &) {
        throw;
    } catch (...) {
        throw unexpected_error();
    }

    state.EngineHandle = dlopen(encoded(state.EnginePath).constData(), RTLD_NOW);
    if (state.EngineHandle == nullptr) {
        show_message("error loading the dll");
        return;
    }
    state.EngineEntry = reinterpret_cast<interface1_entry>(dlsym(state.EngineHandle, "interface1"));
    if (state.EngineEntry == nullptr) {
        show_message("error locating the interface1 function ");
        return;
    }
    state.EngineLoaded = true;
}

void UnloadEngine()
{
    bridge_state &state = bridge();
    if (!state.EngineLoaded || state.EngineHandle == nullptr)
        return;
    dlclose(state.EngineHandle);
    state.EngineHandle = nullptr;
    state.EngineEntry = nullptr;
    state.EngineLoaded = false;
}

// Opened without waiting, so a pipe with no writer cannot hold the host's thread; only a
// regular file is read from, since bytes read from a pipe or a device would be lost to the
// engine.
bool FileIsReadable(const QString &Path)
{
    QByteArray path = encoded(Path);
    int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return false;
    struct stat status;
    bool readable = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    if (readable && S_ISREG(status.st_mode)) {
        char head[255];
        auto wanted = static_cast<std::size_t>(std::min<off_t>(status.st_size, sizeof head));
        readable = read(fd, head, wanted) >= 0;
    }
    close(fd);
    return readable;
}

bool IsEmptyText(const QVariant &Value)
{
    return Value.typeId() == QMetaType::QString && Value.toString().isEmpty();
}

int32_t CallEngineStrings(const QString &Command, const QString &Arg1, const QString &Arg2, const QString &Arg3)
{
    if (check_entry() == -1)
        return 0;
    QByteArray command = encoded(Command), a = encoded(Arg1), b = encoded(Arg2), c = encoded(Arg3);
    return bridge().EngineEntry(command.constData(), address(a.constData()), address(b.constData()), address(c.constData()));
}

int32_t CallEngineValues(const QString &Command, int32_t Value1, int32_t Value2, int32_t Value3)
{
    if (check_entry() == -1)
        return 0;
    QByteArray command = encoded(Command);
    return bridge().EngineEntry(command.constData(), Value1, Value2, Value3);
}

int32_t CallEngineBuffers(QString &Command, QString &Buffer1, QString &Buffer2, int32_t Value3)
{
    if (check_entry() == -1)
        return 0;
    int command_length, first_length, second_length;
    std::vector<char> command = answer_buffer(Command, command_length);
    std::vector<char> first = answer_buffer(Buffer1, first_length);
    std::vector<char> second = answer_buffer(Buffer2, second_length);
    int32_t result = bridge().EngineEntry(command.data(), address(first.data()), address(second.data()), Value3);
    // The whole encoded length comes back, the engine's zero and what followed it included:
    // the callers cut the answer out.
    Command = QString::fromLocal8Bit(command.data(), command_length);
    Buffer1 = QString::fromLocal8Bit(first.data(), first_length);
    Buffer2 = QString::fromLocal8Bit(second.data(), second_length);
    return result;
}
