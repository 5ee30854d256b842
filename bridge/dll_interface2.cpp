// bridge/dll_interface2.cpp
// Extraction, loading and calling of the engine. The engine file lives in a folder of its own
// under the temporary directory and is rewritten only when its content differs from what the
// control carries, so several processes (and versions) can share it safely.
#include "bridge/dll_interface2.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/adler32_module.h"
#include "bridge/engine_file.h"
#include "bridge/engine_folder.h"
#include "bridge/file_names.h"
#include "bridge/host_services.h"
#include "resources/engine_resource.h"
#include "resources/version_record.h"

namespace {

constexpr int32_t ENGINE_RESOURCE = 1;
const char *const ENGINE_FOLDER = "ZEZUzivizev/";   // as it appears in EnginePath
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
    return unexpected_bridge_error();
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

// The temporary folder is shared by all users on Linux: the engine goes under a base that is
// this user's alone (see engine_folder.h).
QString GetTempFolder()
{
    return preferred_engine_base();
}

bool MakeFolderPath(const QString &Path)
{
    QDir().mkpath(Path);
    return QFileInfo(Path).isDir();
}

uint32_t ResourceChecksum(int32_t Id)
{
    resource_bytes resource = control_resource(Id);
    return resource.data == nullptr ? 0 : ByteChecksum(resource.data, resource.size);
}

// By name, for callers that hold one; LoadEngine compares through the descriptor it loads.
uint32_t FileChecksum(const QString &Path)
{
    owned_fd file(open(encode_file_name(Path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw unexpected_error();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    if (!read_whole(file.fd, bytes))
        throw unexpected_error();
    return ByteChecksum(bytes.data(), bytes.size());
}

// A failure leaves no file, and any old file as it was.
void WriteResourceToFile(const QString &Path, int32_t Id)
{
    const QFileInfo target(Path);
    owned_fd folder(open(encode_file_name(target.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    if (folder.fd >= 0)
        write_engine_file(folder.fd, encode_file_name(target.fileName()).constData(), control_resource(Id), error);
}

namespace {

// The engine module as the process holds it. Every thread's bridge shares the one module, as
// the whole process shares the engine's one playback: once it is loaded, a later load (of a
// file another version may have replaced meanwhile) takes it again rather than a second copy.
struct process_engine {
    std::mutex lock;
    void *handle = nullptr;   // from load_engine_file; nullptr = not loaded
    int holders = 0;          // bridge states that hold it
};

process_engine &engine_module()
{
    static process_engine module;
    return module;
}

// The engine module for this thread's state: the one the process holds, else the file at fd.
void *take_engine_module(bridge_state &state, int fd)
{
    process_engine &module = engine_module();
    std::lock_guard<std::mutex> hold(module.lock);
    if (module.handle != nullptr) {
        if (state.EngineHandle != module.handle)
            ++module.holders;
        return module.handle;
    }
    void *handle = load_engine_file(fd, control_resource(ENGINE_RESOURCE));
    if (handle != nullptr && dlsym(handle, "interface1") != nullptr) {
        module.handle = handle;
        module.holders = 1;
    }
    return handle;
}

// Answers true when handle is the process's engine module and this was its last holder.
bool last_holder_lets_go(void *handle)
{
    process_engine &module = engine_module();
    std::lock_guard<std::mutex> hold(module.lock);
    if (handle != module.handle)
        return true;   // a module of its own, outside the shared one
    if (--module.holders > 0)
        return false;
    module.handle = nullptr;
    return true;
}

}   // namespace

void LoadEngine(bool Force)
{
    bridge_state &state = bridge();
    if (!Force && state.EngineLoaded)
        return;
    owned_fd engine;
    try {
        state.EnginePath = GetTempFolder() + QLatin1String(ENGINE_FOLDER) + QLatin1String(ENGINE_FILE);
        engine_folder place = open_engine_folder();
        state.EnginePath = place.base + QLatin1String(ENGINE_FOLDER) + QLatin1String(ENGINE_FILE);
        engine = current_engine_file(place.folder.fd, control_resource(ENGINE_RESOURCE));
    } catch (const bridge_error &) {
        throw;
    } catch (...) {
        throw unexpected_error();
    }

    state.EngineHandle = take_engine_module(state, engine.fd);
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
    if (last_holder_lets_go(state.EngineHandle))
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

namespace {

QString as_name(const char *bytes) { return decode_file_name(QByteArray(bytes)); }

int32_t bridge_strings(void *, const char *command, const char *a, const char *b, const char *c)
{
    return CallEngineStrings(as_name(command), as_name(a), as_name(b), as_name(c));
}

int32_t bridge_values(void *, const char *command, int32_t a, int32_t b, int32_t c)
{
    return CallEngineValues(as_name(command), a, b, c);
}

// The buffers come back whole, as CallEngineBuffers reads them; the client cuts its answer.
int32_t bridge_buffers(void *, const char *command, std::string &first, std::string &second, int32_t value)
{
    QString word = as_name(command), one = as_name(first.c_str()), two = as_name(second.c_str());
    const int32_t result = CallEngineBuffers(word, one, two, value);
    first = encode_file_name(one).toStdString();
    second = encode_file_name(two).toStdString();
    return result;
}

}   // namespace

engine_link bridge_engine_link()
{
    return {nullptr, bridge_strings, bridge_values, bridge_buffers};
}
