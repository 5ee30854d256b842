// bridge/engine_folder.cpp
#include "bridge/engine_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "bridge/bridge_error.h"
#include "bridge/file_names.h"

namespace {

const char *const ENGINE_FOLDER = "ZEZUzivizev";
// The project's own folder in the user's cache folder, the last base.
const char *const CACHE_BASE = "doviv3";

// The private folder this process made when its per-user base was refused, remembered with
// the temporary folder it lies in, so every later load finds the same engine file.
struct fallback_base {
    std::mutex lock;
    QString temporary;   // the temporary folder, ending in "/"
    QString name;        // the folder's name in it; empty = none made
};

fallback_base &fallback()
{
    static fallback_base remembered;
    return remembered;
}

QString with_separator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString per_user_name() { return QStringLiteral("doviv3-%1").arg(geteuid()); }

// A folder opened as itself: a link in its place is refused, not followed.
owned_fd open_folder_at(int parent, const QString &name)
{
    return owned_fd(openat(parent, encode_file_name(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Why a name in parent could not be opened as a folder of its own.
QString unopenable_because(int parent, const QString &name, int error)
{
    struct stat status;
    if (fstatat(parent, encode_file_name(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            return QStringLiteral("it is a symbolic link");
        if (!S_ISDIR(status.st_mode))
            return QStringLiteral("it is not a folder");
    }
    return QString::fromLocal8Bit(strerror(error));
}

// The runtime folder when it is set, absolute and fit for the engine.
owned_fd open_runtime_folder(QString &path)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(runtime))
        return {};
    path = with_separator(QDir::cleanPath(runtime));
    owned_fd folder = open_folder_at(AT_FDCWD, QDir::cleanPath(runtime));
    if (folder.fd < 0 || !untrusted_folder(folder.fd).isEmpty())
        return {};
    return folder;
}

// TMPDIR (as given, made absolute and cleaned) or the system's temporary folder; ends in "/".
QString temporary_folder()
{
    // Not QDir::tempPath() for TMPDIR: it resolves links and so answers nothing for a folder
    // that does not exist yet, which is about to be made.
    const QString temporary = qEnvironmentVariable("TMPDIR");
    return with_separator(temporary.isEmpty() ? QDir::tempPath() : QDir::cleanPath(QDir(temporary).absolutePath()));
}

// The remembered fallback in temporary, opened and checked again (it may have gone since).
owned_fd open_remembered(int temporary_fd, const QString &temporary, QString &name)
{
    fallback_base &remembered = fallback();
    std::lock_guard<std::mutex> hold(remembered.lock);
    if (remembered.name.isEmpty() || remembered.temporary != temporary)
        return {};
    owned_fd folder = open_folder_at(temporary_fd, remembered.name);
    if (folder.fd < 0 || !untrusted_folder(folder.fd).isEmpty())
        return {};
    name = remembered.name;
    return folder;
}

void remember_fallback(const QString &temporary, const QString &name)
{
    fallback_base &remembered = fallback();
    std::lock_guard<std::mutex> hold(remembered.lock);
    remembered.temporary = temporary;
    remembered.name = name;
}

// A private folder an earlier process of this user made in temporary: reused, so that each
// process does not leave an engine copy of its own. Only a folder that is this user's alone
// passes; another user can make one by that name but cannot make it this user's.
owned_fd reuse_earlier_fallback(int temporary_fd, const QString &temporary, QString &name)
{
    const QByteArray prefix = encode_file_name(per_user_name()) + '-';
    const int copy = dup(temporary_fd);   // closedir closes it
    DIR *listing = copy < 0 ? nullptr : fdopendir(copy);
    if (listing == nullptr) {
        if (copy >= 0)
            close(copy);
        return {};
    }
    owned_fd found;
    while (const dirent *entry = readdir(listing)) {
        const QByteArray entry_name(entry->d_name);
        if (entry_name.size() != prefix.size() + 6 || !entry_name.startsWith(prefix))
            continue;
        const QString candidate = decode_file_name(entry_name);
        owned_fd folder = open_folder_at(temporary_fd, candidate);
        if (folder.fd >= 0 && untrusted_folder(folder.fd).isEmpty()) {
            remember_fallback(temporary, candidate);
            name = candidate;
            found = std::move(folder);
            break;
        }
    }
    closedir(listing);
    return found;
}

// A fresh folder of this user's alone in temporary, made by mkdtemp through the held
// descriptor of temporary, and remembered for the process.
owned_fd make_fallback(int temporary_fd, const QString &temporary, QString &name)
{
    // A folder made there would be refused for the same reason: none is made.
    struct statvfs system;
    if (fstatvfs(temporary_fd, &system) != 0 || (system.f_flag & ST_NOEXEC))
        return {};
    std::string pattern = "/proc/self/fd/" + std::to_string(temporary_fd) + "/" +
                          encode_file_name(per_user_name()).toStdString() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const QString made = decode_file_name(QByteArray::fromStdString(pattern.substr(pattern.rfind('/') + 1)));
    owned_fd folder = open_folder_at(temporary_fd, made);
    if (folder.fd < 0 || !untrusted_folder(folder.fd).isEmpty()) {
        unlinkat(temporary_fd, encode_file_name(made).constData(), AT_REMOVEDIR);
        return {};
    }
    remember_fallback(temporary, made);
    name = made;
    return folder;
}

[[noreturn]] void cannot_create(const QString &folder)
{
    throw bridge_error(70, QStringLiteral("Unable to create the destination folder ") + folder);
}

[[noreturn]] void cannot_use(const QString &folder, const QString &why)
{
    throw bridge_error(70, QStringLiteral("Unable to use the destination folder %1: %2").arg(folder, why));
}

// A base in the temporary folder: the remembered fallback, else doviv3-<uid> (made when
// missing), else a fresh fallback when that one is refused.
owned_fd open_temporary_base(QString &path)
{
    const QString temporary = temporary_folder();
    const QString own = per_user_name();
    path = temporary + own + QLatin1Char('/');
    QDir().mkpath(temporary);   // the temporary folder's own parents, as the user's
    owned_fd parent(open(encode_file_name(temporary).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0)
        cannot_create(path);
    QString name;
    if (owned_fd folder = open_remembered(parent.fd, temporary, name); folder.fd >= 0) {
        path = temporary + name + QLatin1Char('/');
        return folder;
    }
    const bool made = mkdirat(parent.fd, encode_file_name(own).constData(), 0700) == 0;
    const int make_error = errno;
    owned_fd folder = open_folder_at(parent.fd, own);
    const int open_error = errno;
    if (folder.fd < 0 && !made && make_error != EEXIST)
        cannot_create(path);
    QString refused = folder.fd < 0 ? unopenable_because(parent.fd, own, open_error) : untrusted_folder(folder.fd);
    if (refused.isEmpty())
        return folder;
    // Taken or unfit: another user may have made it first, and in a shared temporary folder
    // this user could not even remove it. A folder of a new name serves instead.
    if (owned_fd earlier = reuse_earlier_fallback(parent.fd, temporary, name); earlier.fd >= 0) {
        path = temporary + name + QLatin1Char('/');
        return earlier;
    }
    if (owned_fd fresh = make_fallback(parent.fd, temporary, name); fresh.fd >= 0) {
        path = temporary + name + QLatin1Char('/');
        return fresh;
    }
    cannot_use(path, refused);
}

// The user's cache folder: $XDG_CACHE_HOME when it is absolute, else .cache in the home
// folder ($HOME, else the password database's); ends in "/". Empty when there is no home.
QString cache_folder()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(cache))
        return with_separator(QDir::cleanPath(cache));
    QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) {
        passwd entry;
        passwd *found = nullptr;
        char text[4096];
        if (getpwuid_r(geteuid(), &entry, text, sizeof text, &found) == 0 && found != nullptr)
            home = decode_file_name(QByteArray(found->pw_dir));
    }
    if (!QDir::isAbsolutePath(home))
        return {};
    return with_separator(QDir::cleanPath(home) + QStringLiteral("/.cache"));
}

// The cache folder's missing folders, each made private (0700), as the freedesktop.org
// base-directory rules ask; what is there already is left as it is.
void make_private_path(const QString &folder)
{
    const QByteArray path = encode_file_name(folder);
    for (qsizetype at = path.indexOf('/', 1); at >= 0; at = path.indexOf('/', at + 1))
        mkdir(path.left(at).constData(), 0700);
    mkdir(path.constData(), 0700);
}

// The last base: doviv3 in the user's cache folder, made (0700) when missing and checked as
// the others are. For a machine whose temporary folder may not run programs and that has no
// runtime folder (cron, ssh and sudo sessions on hardened hosts). Answers the descriptor, or
// none with why in refused.
owned_fd open_cache_base(QString &path, QString &refused)
{
    const QString cache = cache_folder();
    if (cache.isEmpty()) {
        refused = QStringLiteral("Unable to use the user's cache folder: there is no home folder");
        return {};
    }
    path = cache + QLatin1String(CACHE_BASE) + QLatin1Char('/');
    make_private_path(QDir::cleanPath(cache));
    // The cache folder itself may be a link the user made; the base in it may not.
    owned_fd parent(open(encode_file_name(cache).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        refused = QStringLiteral("Unable to create the destination folder ") + path;
        return {};
    }
    mkdirat(parent.fd, CACHE_BASE, 0700);
    owned_fd folder = open_folder_at(parent.fd, QLatin1String(CACHE_BASE));
    const int open_error = errno;
    const QString why = folder.fd < 0 ? unopenable_because(parent.fd, QLatin1String(CACHE_BASE), open_error)
                                      : untrusted_folder(folder.fd);
    if (why.isEmpty())
        return folder;
    refused = QStringLiteral("Unable to use the destination folder %1: %2").arg(path, why);
    return {};
}

// The base in the temporary folder, else the one in the cache folder. When neither serves,
// error 70 tells why for both.
owned_fd open_temporary_or_cache_base(QString &path)
{
    try {
        return open_temporary_base(path);
    } catch (const bridge_error &temporary) {
        QString refused;
        if (owned_fd cache = open_cache_base(path, refused); cache.fd >= 0)
            return cache;
        throw bridge_error(70, temporary.description + QStringLiteral("; ") + refused);
    }
}

// The temporary folder, or the nearest folder above it when it is still to be made, is on a
// file system that may not run programs.
bool temporary_cannot_run(const QString &temporary)
{
    struct statvfs system;
    for (QString folder = QDir::cleanPath(temporary); !folder.isEmpty(); folder = QFileInfo(folder).path()) {
        if (statvfs(encode_file_name(folder).constData(), &system) == 0)
            return system.f_flag & ST_NOEXEC;
        if (folder == QLatin1String("/"))
            break;
    }
    return false;
}

}   // namespace

QString untrusted_folder(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("it is not a folder");
    if (status.st_uid != geteuid())
        return QStringLiteral("it belongs to another user");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may write to it");
    // A file system mounted noexec holds the file but refuses to map it as code.
    struct statvfs system;
    if (fstatvfs(fd, &system) != 0 || (system.f_flag & ST_NOEXEC))
        return QStringLiteral("it cannot hold a library that runs");
    return {};
}

QString preferred_engine_base()
{
    QString path;
    if (open_runtime_folder(path).fd >= 0)
        return path;
    const QString temporary = temporary_folder();
    fallback_base &remembered = fallback();
    std::lock_guard<std::mutex> hold(remembered.lock);
    if (!remembered.name.isEmpty() && remembered.temporary == temporary)
        return temporary + remembered.name + QLatin1Char('/');
    if (const QString cache = cache_folder(); temporary_cannot_run(temporary) && !cache.isEmpty())
        return cache + QLatin1String(CACHE_BASE) + QLatin1Char('/');
    return temporary + per_user_name() + QLatin1Char('/');
}

engine_folder open_engine_folder()
{
    engine_folder place;
    owned_fd base = open_runtime_folder(place.base);
    if (base.fd < 0)
        base = open_temporary_or_cache_base(place.base);
    const QString folder_path = place.base + QLatin1String(ENGINE_FOLDER) + QLatin1Char('/');
    const bool made = mkdirat(base.fd, ENGINE_FOLDER, 0700) == 0;
    const int make_error = errno;
    place.folder = open_folder_at(base.fd, QLatin1String(ENGINE_FOLDER));
    const int open_error = errno;
    if (place.folder.fd < 0 && !made && make_error != EEXIST)
        cannot_create(folder_path);
    const QString refused = place.folder.fd < 0 ? unopenable_because(base.fd, QLatin1String(ENGINE_FOLDER), open_error)
                                                : untrusted_folder(place.folder.fd);
    if (!refused.isEmpty())
        cannot_use(folder_path, refused);
    return place;
}
