#include "resources/ResourceTree.h"

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// The layout rcc writes (all numbers big-endian): a header, then a tree of
// fixed-size nodes, a names area and a data area, each found by an offset.
constexpr std::uint64_t kHeaderV1 = 20; // "qres", version, tree, data, names
constexpr std::uint64_t kHeaderV3 = 24; // and flags
constexpr std::uint16_t kDirectory = 0x02;

class Reader {
public:
    explicit Reader(const QByteArray& image)
        : data_(reinterpret_cast<const std::uint8_t*>(image.constData()))
        , size_(static_cast<std::uint64_t>(image.size()))
    {
    }
    bool has(std::uint64_t at, std::uint64_t length) const { return at <= size_ && length <= size_ - at; }
    std::uint32_t u32(std::uint64_t at) const
    {
        return static_cast<std::uint32_t>(data_[at]) << 24 | static_cast<std::uint32_t>(data_[at + 1]) << 16
               | static_cast<std::uint32_t>(data_[at + 2]) << 8 | data_[at + 3];
    }
    std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]); }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

} // namespace

bool isIntactResourceTree(const QByteArray& image)
{
    const Reader in(image);
    if (!in.has(0, kHeaderV1) || image.left(4) != "qres")
        return false;
    const std::uint32_t version = in.u32(4);
    if (version < 1 || version > 3 || (version == 3 && !in.has(0, kHeaderV3)))
        return false;
    const std::uint64_t tree = in.u32(8);
    const std::uint64_t data = in.u32(12);
    const std::uint64_t names = in.u32(16);
    // Node: name offset (4), flags (2), then a directory's child count and
    // first child (4 + 4) or a file's locale (2 + 2) and data offset (4);
    // from version 2 on, a modification time (8).
    const std::uint64_t nodeSize = version >= 2 ? 22 : 14;

    // A well-formed tree names each node once; more nodes than fit in the file
    // means children shared or looping.
    const std::uint64_t mostNodes = in.size() / nodeSize;
    std::vector<std::uint64_t> pending{0}; // node numbers still to check
    std::uint64_t queued = 1;
    while (!pending.empty()) {
        const std::uint64_t node = pending.back();
        pending.pop_back();
        const std::uint64_t at = tree + node * nodeSize;
        if (!in.has(at, nodeSize))
            return false;
        const std::uint64_t name = names + in.u32(at);
        const std::uint16_t flags = in.u16(at + 4);
        // The root has no name; every other node has one: length, hash, UTF-16.
        if (node != 0 && (!in.has(name, 6) || !in.has(name + 6, 2ULL * in.u16(name))))
            return false;
        if (flags & kDirectory) {
            const std::uint64_t count = in.u32(at + 6);
            const std::uint64_t first = in.u32(at + 10);
            if (count > 0 && (first <= node || !in.has(tree + first * nodeSize, count * nodeSize)))
                return false;
            queued += count;
            if (queued > mostNodes)
                return false;
            for (std::uint64_t child = first; child < first + count; ++child)
                pending.push_back(child);
        } else {
            const std::uint64_t content = data + in.u32(at + 10);
            if (!in.has(content, 4) || !in.has(content + 4, in.u32(content)))
                return false;
        }
    }
    return true;
}

} // namespace platform
