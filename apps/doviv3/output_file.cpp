// apps/doviv3/output_file.cpp
#include "apps/doviv3/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int STAGING_TRIES = 100;   // names tried before giving up on a folder full of them
constexpr int SUFFIX_LENGTH = 6;

// Draws six bytes from getrandom and maps each onto the 62 letters; the terminating nul is left
// out of the count. For example, byte 200 gives 200 % 62 = 14, which is 'o'. A short or failed
// getrandom falls back to std::rand for all six bytes.
QByteArray random_suffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[SUFFIX_LENGTH] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (unsigned char &byte : bytes)
            byte = static_cast<unsigned char>(std::rand());
    }
    QByteArray suffix;
    for (unsigned char byte : bytes)
        suffix.append(letters[byte % (sizeof letters - 1)]);
    return suffix;
}

// ".NAME.XXXXXX", cut so that it stays a name the folder can hold.
QByteArray staging_name(const QByteArray &name)
{
    // Leaves room for the two dots and the suffix. With NAME_MAX 255, at most 247 bytes of the
    // name are kept, and 1 + 247 + 1 + 6 = 255.
    const qsizetype room = NAME_MAX - 2 - SUFFIX_LENGTH;
    return '.' + name.left(room) + '.' + random_suffix();
}

// A name that is a symbolic link to a regular file is written where it points, as an open
// would write it: the link stays.
QByteArray followed(const QByteArray &path)
{
    // A plain name, a missing name, a dangling link or a link to a non-regular file all come back
    // unchanged.
    struct stat link_status, status;
    if (lstat(path.constData(), &link_status) != 0 || !S_ISLNK(link_status.st_mode) ||
        stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return path;
    char *real = realpath(path.constData(), nullptr);
    if (real == nullptr)
        return path;
    const QByteArray target(real);
    std::free(real);
    return target;
}

// Closes first so that close cannot overwrite the errno the caller reports.
void fail_with(output_file &out, int error)
{
    output_close(out);
    errno = error;
}

// Whether the staged name in the folder is still the file made for it.
bool still_staged(const output_file &out)
{
    // AT_SYMLINK_NOFOLLOW, together with the device and inode recorded at creation, means a link
    // or another file put at the staged name never matches.
    struct stat status;
    return fstatat(out.folder, out.temporary.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_dev == out.device && status.st_ino == out.inode;
}

bool open_staged(output_file &out, const struct stat *existing)
{
    // O_EXCL only succeeds on a fresh name, so a collision (EEXIST) retries with a new suffix. Any
    // other error stops at once. After STAGING_TRIES collisions, file is still negative and errno
    // stays EEXIST.
    for (int tries = 0; tries < STAGING_TRIES; ++tries) {
        out.temporary = staging_name(out.name);
        out.file = openat(out.folder, out.temporary.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out.file >= 0)
            break;
        if (errno != EEXIST) {
            out.temporary.clear();
            return false;
        }
    }
    if (out.file < 0) {
        out.temporary.clear();
        return false;
    }
    struct stat status;
    // The descriptor stays open here; the caller's fail_with closes it.
    if (fstat(out.file, &status) != 0) {
        const int error = errno;
        unlinkat(out.folder, out.temporary.constData(), 0);
        errno = error;
        return false;
    }
    out.device = status.st_dev;
    out.inode = status.st_ino;
    // The file that takes the name keeps the permissions of the one it replaces.
    if (existing != nullptr)
        fchmod(out.file, existing->st_mode & 07777);
    return true;
}

}   // namespace

// The order is: resolve the link, split folder and name, then hold the folder. A missing or
// regular target is staged; anything else is opened directly.
bool output_open(output_file &out, const QByteArray &given)
{
    out = output_file{};
    const QByteArray path = followed(given);
    const qsizetype slash = path.lastIndexOf('/');
    // For example, "a/b" gives folder "a", "/b" gives "/", and "b" gives ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    out.name = path.mid(slash + 1);
    // A path ending in a slash, such as "dir/", leaves an empty name.
    if (out.name.isEmpty() || out.name == "." || out.name == "..") {
        fail_with(out, EISDIR);
        return false;
    }
    out.folder = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.folder < 0) {
        fail_with(out, errno);
        return false;
    }
    struct stat status;
    // Flag 0 follows links, so a link to a device is opened as that device below.
    if (fstatat(out.folder, out.name.constData(), &status, 0) != 0) {
        if (errno != ENOENT || !open_staged(out, nullptr)) {
            fail_with(out, errno);
            return false;
        }
        // Keeps the path's own prefix, so "out/x" gives "out/.x.AbC123", relative to the same
        // working folder.
        out.staged_path = (slash < 0 ? QByteArray() : path.left(slash + 1)) + out.temporary;
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        // A pipe, a device or a terminal: written as it is. A folder fails here.
        out.file = openat(out.folder, out.name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out.file < 0) {
            fail_with(out, errno);
            return false;
        }
        // Nothing is renamed for a direct output, so the folder is not needed; temporary stays
        // empty, so commit does nothing.
        close(out.folder);
        out.folder = -1;
        return true;
    }
    // AT_EACCESS checks the effective ids, as an open would.
    if (faccessat(out.folder, out.name.constData(), W_OK, AT_EACCESS) != 0 || !open_staged(out, &status)) {
        fail_with(out, errno);
        return false;
    }
    out.staged_path = (slash < 0 ? QByteArray() : path.left(slash + 1)) + out.temporary;
    return true;
}

QByteArray output_engine_path(const output_file &out)
{
    // The engine writes through the held descriptor, so a rename of the name meanwhile does not
    // redirect it.
    return QByteArray("/proc/self/fd/") + QByteArray::number(out.file);
}

bool output_staged(const output_file &out)
{
    return !out.temporary.isEmpty();
}

bool output_commit(output_file &out)
{
    // A direct output has nothing to rename.
    if (!output_staged(out))
        return true;
    if (!still_staged(out)) {
        out.temporary.clear();   // someone else's file now: left alone
        errno = ENOENT;
        return false;
    }
    // Both names are in the held folder, so the replacement is a single rename and never a copy.
    if (renameat(out.folder, out.temporary.constData(), out.folder, out.name.constData()) != 0) {
        const int error = errno;
        output_discard(out);
        errno = error;
        return false;
    }
    out.temporary.clear();
    return true;
}

void output_discard(output_file &out)
{
    if (output_staged(out) && still_staged(out))
        unlinkat(out.folder, out.temporary.constData(), 0);
    out.temporary.clear();
}

void output_close(output_file &out)
{
    // Both descriptors end at -1, so a second call closes nothing.
    for (int *fd : {&out.file, &out.folder}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void output_remove_staged(const QByteArray &path, dev_t device, ino_t inode)
{
    struct stat status;
    // lstat keeps a link placed at path from being followed to another file.
    if (lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == device &&
        status.st_ino == inode)
        unlink(path.constData());
}
