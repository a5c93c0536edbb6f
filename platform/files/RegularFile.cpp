#include "files/RegularFile.h"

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

FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (path.empty())
        return FileRead::CannotOpen;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. On a regular file it changes nothing.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        return FileRead::CannotOpen;
    struct stat info{};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return FileRead::CannotOpen;
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return FileRead::TooLarge;
    try {
        out.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return FileRead::TooLarge;
    }
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(file.fd, out.data() + got, out.size() - got);
        if (n < 0) {
            out.clear();
            return FileRead::CannotOpen;
        }
        if (n == 0)
            break; // shrank while being read: what is there is the file
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return FileRead::Ok;
}

} // namespace platform
