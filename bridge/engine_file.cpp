// bridge/engine_file.cpp
#include "bridge/engine_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include "bridge/bridge_error.h"

namespace {

const char *const ENGINE_FILE = "doviv3.dll";

// The engine file is compared with resource this much at a time (bytes).
constexpr std::size_t COMPARE_PIECE = 64 * 1024;

// Names the loader may look up while the descriptor stays open.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Answers 0, or the errno of the write that failed. A write that makes no progress is EIO.
int write_whole(int fd, const unsigned char *bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// A name beside the engine file that nobody has yet: "doviv3.dll." and 12 random letters.
std::string fresh_name()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = std::string(ENGINE_FILE) + ".";
    for (int i = 0; i < 12; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// True when count bytes at mapped equal those at expected. Read byte by byte outside the
// address checker: a module built with it has checker-only gaps between its variables, which
// the comparison reads as bytes of the file like any other.
__attribute__((no_sanitize("address"))) bool same_bytes(const unsigned char *mapped, const unsigned char *expected, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (mapped[i] != expected[i])
            return false;
    return true;
}

// True when the module's segments that the loader maps without writing to them (its
// headers, code and read-only data) hold the bytes of resource at the same file offsets:
// the module is a copy of resource, not some other library the loader already had.
bool module_holds(void *handle, const resource_bytes &resource)
{
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || resource.size < sizeof(ElfW(Ehdr)))
        return false;
    const auto *header = reinterpret_cast<const ElfW(Ehdr) *>(resource.data);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_phoff > resource.size ||
        std::size_t{header->e_phnum} * sizeof(ElfW(Phdr)) > resource.size - header->e_phoff)
        return false;
    const auto *segments = reinterpret_cast<const ElfW(Phdr) *>(resource.data + header->e_phoff);
    bool compared = false;
    for (int i = 0; i < header->e_phnum; ++i) {
        const ElfW(Phdr) &segment = segments[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
            continue;
        if (segment.p_offset > resource.size || segment.p_filesz > resource.size - segment.p_offset)
            return false;
        const auto *mapped = reinterpret_cast<const unsigned char *>(map->l_addr + segment.p_vaddr);
        if (!same_bytes(mapped, resource.data + segment.p_offset, segment.p_filesz))
            return false;
        compared = true;
    }
    return compared;
}

}   // namespace

bool read_at(int fd, unsigned char *bytes, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool read_whole(int fd, std::vector<unsigned char> &bytes) { return read_at(fd, bytes.data(), bytes.size(), 0); }

bool holds_resource(int fd, const resource_bytes &resource)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        throw unexpected_bridge_error();
    // Another user's file, or one others may write, is replaced even when its bytes are right:
    // they could change it between this comparison and the load.
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) ||
        resource.data == nullptr || static_cast<std::size_t>(status.st_size) != resource.size)
        return false;
    // Every byte is compared, piece by piece, and the first that differs ends it: a checksum
    // would be a second pass over both that proves nothing a comparison does not.
    std::vector<unsigned char> piece(std::min(resource.size, COMPARE_PIECE));
    for (std::size_t done = 0; done < resource.size; done += piece.size()) {
        const std::size_t size = std::min(piece.size(), resource.size - done);
        if (!read_at(fd, piece.data(), size, static_cast<off_t>(done)))
            throw unexpected_bridge_error();
        if (std::memcmp(piece.data(), resource.data + done, size) != 0)
            return false;
    }
    return true;
}

owned_fd write_engine_file(int folder, const char *final_name, const resource_bytes &resource, int &error)
{
    error = EINVAL;
    if (resource.data == nullptr)
        return {};
    std::string name;
    owned_fd file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        name = fresh_name();
        file.reset(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
        if (file.fd < 0 && errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    if (file.fd < 0) {
        error = EEXIST;
        return {};
    }
    error = write_whole(file.fd, resource.data, resource.size);
    struct stat status;
    if (error == 0 && fstat(file.fd, &status) != 0)
        error = errno;
    else if (error == 0 && static_cast<std::size_t>(status.st_size) != resource.size)
        error = EIO;   // the file system kept less than it accepted
    if (error == 0 && renameat(folder, name.c_str(), folder, final_name) != 0)
        error = errno;
    if (error != 0) {
        unlinkat(folder, name.c_str(), 0);
        return {};
    }
    return file;
}

owned_fd current_engine_file(int folder, const resource_bytes &resource)
{
    // Not waiting on open: a pipe in the file's place must not hold the host's thread.
    owned_fd file(openat(folder, ENGINE_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0 && errno != ENOENT && errno != ELOOP)
        throw unexpected_bridge_error(QString::fromLocal8Bit(strerror(errno)));
    if (file.fd >= 0 && holds_resource(file.fd, resource))
        return file;
    // The new file replaces the old in one rename rather than a delete and a write: between
    // those, another host that had just seen the file would find none.
    int error = 0;
    owned_fd written = write_engine_file(folder, ENGINE_FILE, resource, error);
    if (written.fd < 0)
        throw unexpected_bridge_error(QString::fromLocal8Bit(strerror(error)));
    return written;
}

void *load_engine_file(int fd, const resource_bytes &resource)
{
    // The loader answers a name it has loaded before with that earlier module, whatever the
    // descriptor holds now (a library loaded from an earlier descriptor of the same number).
    // So the name is asked first without loading: a module it already names is taken only
    // when it is a copy of resource, else let go, and the file is asked for under the name
    // of a new descriptor. A name no module has is opened from the descriptor, whose file
    // was compared; the loader may answer a module of that same file loaded under another
    // name, whose read-only pages are that file's.
    owned_fd other_name;
    int name_fd = fd;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string name = descriptor_path(name_fd);
        void *earlier = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (earlier == nullptr)
            return dlopen(name.c_str(), RTLD_NOW);
        if (module_holds(earlier, resource))
            return earlier;
        dlclose(earlier);
        other_name.reset(fcntl(fd, F_DUPFD_CLOEXEC, name_fd + 1));
        if (other_name.fd < 0)
            return nullptr;
        name_fd = other_name.fd;
    }
    return nullptr;
}
