#pragma once

// Reading a whole file that the user or the system hands the program (a tick
// sound, the language module) without ever blocking: it is opened without
// waiting (a FIFO or a device cannot hold the program up) and read only when
// it is a regular file of at most a given size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class FileRead {
    Ok,
    CannotOpen, // missing, unreadable, or not a regular file
    TooLarge,
};

// `error`, when given, receives why a read failed: the system's errno, with
// EISDIR for a folder, EINVAL for anything else that is no regular file and
// EFBIG for a file larger than `maxBytes`.
FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                         int* error = nullptr);

} // namespace platform
