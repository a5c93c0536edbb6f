#include "sound/WaveFile.h"

#include "files/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFormatBlock = 16;
constexpr std::size_t kExtensibleBlock = 40;
// The tail of the KSDATAFORMAT_SUBTYPE GUIDs, after their first two bytes.
constexpr std::uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IdIs(const std::uint8_t* p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

struct Chunk {
    std::uint64_t start = 0; // first byte after the chunk header
    std::uint64_t size = 0;  // as declared; may reach beyond the file
};

// The next chunk with `id` at or after `from`, stepping over other chunks
// (and their pad byte when their size is odd). All positions are 64-bit, so
// no declared size can wrap around.
bool FindChunk(std::span<const std::uint8_t> file, const char (&id)[5], std::uint64_t from, Chunk& found)
{
    while (from + kChunkHeader <= file.size()) {
        const std::uint8_t* header = file.data() + from;
        const std::uint64_t size = U32(header + 4);
        if (IdIs(header, id)) {
            found = {from + kChunkHeader, size};
            return true;
        }
        from += kChunkHeader + size + (size & 1);
    }
    return false;
}

} // namespace

WaveReadStatus parseWave(std::span<const std::uint8_t> file, WaveData& out)
{
    // The RIFF form "WAVE" among the file's top-level chunks.
    std::uint64_t pos = 0;
    std::uint64_t formStart = 0;
    for (;;) {
        Chunk riff;
        if (!FindChunk(file, "RIFF", pos, riff))
            return WaveReadStatus::BadFormat;
        if (riff.start + 4 <= file.size() && IdIs(file.data() + riff.start, "WAVE")) {
            formStart = riff.start + 4;
            break;
        }
        pos = riff.start + riff.size + (riff.size & 1);
    }

    Chunk fmt;
    if (!FindChunk(file, "fmt ", formStart, fmt))
        return WaveReadStatus::BadFormat;
    if (fmt.size == 0)
        return WaveReadStatus::Empty;
    const std::uint64_t fmtAvailable = std::min<std::uint64_t>(fmt.size, file.size() - fmt.start);
    // A short format block, or one the end of the file cuts, would leave the
    // format partly unset.
    if (fmtAvailable < kFormatBlock)
        return WaveReadStatus::BadFormat;
    const std::uint8_t* block = file.data() + fmt.start;
    PcmFormat format;
    format.formatTag = U16(block);
    format.channels = U16(block + 2);
    format.samplesPerSec = U32(block + 4);
    format.avgBytesPerSec = U32(block + 8);
    format.blockAlign = U16(block + 12);
    format.bitsPerSample = U16(block + 14);
    // An extensible format names its encoding in a sub-format GUID: integer
    // PCM and float are played like their plain forms.
    if (format.formatTag == PcmFormat::kTagExtensible && fmtAvailable >= kExtensibleBlock
        && std::memcmp(block + 26, kSubtypeTail, sizeof kSubtypeTail) == 0) {
        const std::uint16_t subtype = U16(block + 24);
        if (subtype == PcmFormat::kTagPcm || subtype == PcmFormat::kTagFloat)
            format.formatTag = subtype;
    }

    Chunk data;
    if (!FindChunk(file, "data", fmt.start + fmt.size + (fmt.size & 1), data))
        return WaveReadStatus::BadFormat;
    if (data.size == 0)
        return WaveReadStatus::Empty;
    // A "data" chunk that claims more than the file holds plays what is
    // there; one the file ends before is a header cut short.
    std::uint64_t length = std::min<std::uint64_t>(data.size, file.size() - data.start);
    if (format.blockAlign > 0)
        length -= length % format.blockAlign;
    // Samples there are, but not one whole block of them: the header is wrong.
    if (length == 0)
        return WaveReadStatus::BadFormat;

    try {
        out.samples.assign(file.data() + data.start, file.data() + data.start + length);
    } catch (const std::bad_alloc&) {
        return WaveReadStatus::NoMemory;
    }
    out.format = format;
    return WaveReadStatus::Ok;
}

WaveReadStatus readWaveFile(const std::string& path, WaveData& out)
{
    std::vector<std::uint8_t> file;
    switch (readRegularFile(path, kMaxWaveFileBytes, file)) {
    case FileRead::Ok:
        return parseWave(file, out);
    case FileRead::CannotOpen:
        return WaveReadStatus::CannotOpen;
    case FileRead::TooLarge:
        break;
    }
    return WaveReadStatus::NoMemory;
}

} // namespace platform
