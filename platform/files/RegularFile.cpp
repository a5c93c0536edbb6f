/*
 * Reads a whole file into the caller's buffer through one descriptor. The file is opened first and
 * examined afterwards, so the checks on type and size apply to the very file that is read. A
 * failed read leaves the buffer empty and an errno value in the error.
 */
#include "files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out, int* error)
{
    out.clear();
    int ignored = 0;
    int& why = error != nullptr ? *error : ignored;
    why = 0;
    if (path.empty()) {
        why = ENOENT;
        return FileRead::CannotOpen;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. On a regular file it changes nothing.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        why = errno;
        return FileRead::CannotOpen;
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0) {
        why = errno;
        return FileRead::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return FileRead::CannotOpen;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        why = EFBIG;
        return FileRead::TooLarge;
    }
    try {
        out.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        why = ENOMEM;
        return FileRead::TooLarge;
    }
    std::size_t got = 0;
    // The size found by fstat bounds the loop, so a file that grows meanwhile still cannot exceed
    // maxBytes.
    while (got < out.size()) {
        const ssize_t n = ::read(file.fd, out.data() + got, out.size() - got);
        // A signal that came before any byte was read is no failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = errno;
            out.clear();
            return FileRead::CannotOpen;
        }
        if (n == 0)
            break; // shrank while being read: what is there is the file
        // One read may deliver less than asked: 10000 bytes can arrive as 4096 and then 5904.
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return FileRead::Ok;
}

} // namespace platform
