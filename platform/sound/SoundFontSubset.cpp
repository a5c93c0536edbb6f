#include "sound/SoundFontSubset.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace platform {

namespace {

// Record sizes of the pdta tables, in the order of the format.
constexpr std::size_t kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
// The generator of the keys a zone plays, and those that name what it plays.
constexpr std::uint16_t kGenKeyRange = 43;
constexpr std::uint16_t kGenInstrument = 41;
constexpr std::uint16_t kGenSampleId = 53;
// Data points of silence the format puts after every sample; interpolation
// reads into them.
constexpr std::uint32_t kSampleTail = 46;

std::uint16_t U16(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t U32(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8
           | static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void PutU16(char* at, std::uint32_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8 & 0xFF);
}

void PutU32(char* at, std::uint32_t value)
{
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

void AppendU32(std::vector<char>& out, std::uint32_t value)
{
    char bytes[4];
    PutU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void AppendChunk(std::vector<char>& out, const char* id, const std::vector<char>& data)
{
    out.insert(out.end(), id, id + 4);
    AppendU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        out.push_back(0);
}

bool ReadAt(std::ifstream& file, std::uint64_t offset, char* to, std::size_t size)
{
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(to, static_cast<std::streamsize>(size)));
}

// The records [first, end) of a table whose records are `size` bytes.
const char* Record(const std::vector<char>& table, std::size_t size, std::size_t index)
{
    return table.data() + index * size;
}

// One level of the format's two: presets use instruments, instruments use
// samples, each through bags of generators and modulators.
struct Level {
    const std::vector<char>& headers;
    std::size_t headerSize;
    std::size_t bagField; // offset of the first bag's index in a header
    const std::vector<char>& bags;
    const std::vector<char>& mods;
    const std::vector<char>& gens;
    std::uint16_t refGenerator; // the generator naming what the level below plays
};

// Whether the zone `bag` of a header whose zones begin at `firstBag` stays:
// one that plays something with a key range that takes one of `keys`, or
// the header's global zone (its first, which plays nothing). A synthesiser
// reads a key range only as a zone's first generator (elsewhere the zone
// takes every key), and drops any other zone that plays nothing.
bool ZoneKept(const Level& level, std::size_t firstBag, std::size_t bag, const std::vector<int>& keys)
{
    const std::size_t firstGen = U16(Record(level.bags, kBag, bag));
    const std::size_t endGen = U16(Record(level.bags, kBag, bag + 1));
    bool plays = false;
    for (std::size_t gen = firstGen; gen < endGen; ++gen)
        plays = plays || U16(Record(level.gens, kGen, gen)) == level.refGenerator;
    if (!plays)
        return bag == firstBag;
    int low = 0, high = 127;
    if (firstGen < endGen && U16(Record(level.gens, kGen, firstGen)) == kGenKeyRange) {
        const auto* range = reinterpret_cast<const unsigned char*>(Record(level.gens, kGen, firstGen) + 2);
        low = range[0];
        high = range[1];
    }
    return std::any_of(keys.begin(), keys.end(), [low, high](int key) { return low <= key && key <= high; });
}

// Appends the headers `kept` (in that order) of `level` with the bags that
// stay for `keys` and their modulators and generators, the generator naming
// what a zone plays renumbered through `below`; then the terminal records.
void CopyLevel(const Level& level, const std::vector<std::size_t>& kept, const std::vector<int>& keys,
               const std::map<std::uint16_t, std::uint16_t>& below, std::vector<char>& headers,
               std::vector<char>& bags, std::vector<char>& mods, std::vector<char>& gens)
{
    std::uint32_t bagCount = 0, modCount = 0, genCount = 0;
    const auto appendBag = [&bags](std::uint32_t gen, std::uint32_t mod) {
        char bag[kBag];
        PutU16(bag, gen);
        PutU16(bag + 2, mod);
        bags.insert(bags.end(), bag, bag + kBag);
    };
    for (const std::size_t index : kept) {
        const char* header = Record(level.headers, level.headerSize, index);
        const std::size_t firstBag = U16(header + level.bagField);
        const std::size_t endBag = U16(Record(level.headers, level.headerSize, index + 1) + level.bagField);
        headers.insert(headers.end(), header, header + level.headerSize);
        PutU16(headers.data() + headers.size() - level.headerSize + level.bagField, bagCount);
        for (std::size_t bag = firstBag; bag < endBag; ++bag) {
            if (!ZoneKept(level, firstBag, bag, keys))
                continue;
            appendBag(genCount, modCount);
            ++bagCount;
            const char* from = Record(level.bags, kBag, bag);
            const char* to = Record(level.bags, kBag, bag + 1);
            for (std::size_t mod = U16(from + 2); mod < U16(to + 2); ++mod, ++modCount) {
                const char* record = Record(level.mods, kMod, mod);
                mods.insert(mods.end(), record, record + kMod);
            }
            for (std::size_t gen = U16(from); gen < U16(to); ++gen, ++genCount) {
                const char* record = Record(level.gens, kGen, gen);
                gens.insert(gens.end(), record, record + kGen);
                if (U16(record) == level.refGenerator)
                    PutU16(gens.data() + gens.size() - 2, below.at(U16(record + 2)));
            }
        }
    }
    // The terminal records close each table.
    const std::size_t count = level.headers.size() / level.headerSize;
    const char* terminal = Record(level.headers, level.headerSize, count - 1);
    headers.insert(headers.end(), terminal, terminal + level.headerSize);
    PutU16(headers.data() + headers.size() - level.headerSize + level.bagField, bagCount);
    appendBag(genCount, modCount);
    mods.insert(mods.end(), kMod, 0);
    gens.insert(gens.end(), kGen, 0);
}

// What the zones of headers `kept` of `level` that stay for `keys` play, in
// order of first use, as indices of the level below; false when one names
// something that is not there.
bool CollectUsed(const Level& level, const std::vector<std::size_t>& kept, const std::vector<int>& keys,
                 std::size_t belowCount, std::vector<std::size_t>& used)
{
    for (const std::size_t index : kept) {
        const std::size_t firstBag = U16(Record(level.headers, level.headerSize, index) + level.bagField);
        const std::size_t endBag = U16(Record(level.headers, level.headerSize, index + 1) + level.bagField);
        for (std::size_t bag = firstBag; bag < endBag; ++bag) {
            if (!ZoneKept(level, firstBag, bag, keys))
                continue;
            for (std::size_t gen = U16(Record(level.bags, kBag, bag)); gen < U16(Record(level.bags, kBag, bag + 1)); ++gen) {
                const char* record = Record(level.gens, kGen, gen);
                if (U16(record) != level.refGenerator)
                    continue;
                const std::size_t target = U16(record + 2);
                if (target >= belowCount)
                    return false;
                if (std::find(used.begin(), used.end(), target) == used.end())
                    used.push_back(target);
            }
        }
    }
    return true;
}

// Whether every bag, modulator and generator index of `level` lies within
// its table, so that the copies never read past one.
bool Consistent(const Level& level)
{
    const std::size_t bagCount = level.bags.size() / kBag;
    const std::size_t headerCount = level.headers.size() / level.headerSize;
    std::size_t lastBag = 0;
    for (std::size_t i = 0; i < headerCount; ++i) {
        const std::size_t bag = U16(Record(level.headers, level.headerSize, i) + level.bagField);
        if (bag < lastBag || bag >= bagCount)
            return false;
        lastBag = bag;
    }
    std::size_t lastGen = 0, lastMod = 0;
    for (std::size_t i = 0; i < bagCount; ++i) {
        const char* bag = Record(level.bags, kBag, i);
        if (U16(bag) < lastGen || U16(bag + 2) < lastMod || U16(bag) > level.gens.size() / kGen
            || U16(bag + 2) > level.mods.size() / kMod)
            return false;
        lastGen = U16(bag);
        lastMod = U16(bag + 2);
    }
    return true;
}

} // namespace

std::optional<SoundFontSubset> SoundFontSubset::open(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char header[12];
    if (!file.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "sfbk", 4) != 0)
        return std::nullopt;
    file.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(file.tellg());
    const std::uint64_t end = std::min<std::uint64_t>(fileSize, 8 + std::uint64_t{U32(header + 4)});

    SoundFontSubset font;
    font.path_ = path;
    const std::pair<const char*, std::vector<char>*> tables[] = {
        {"phdr", &font.phdr_}, {"pbag", &font.pbag_}, {"pmod", &font.pmod_}, {"pgen", &font.pgen_}, {"inst", &font.inst_},
        {"ibag", &font.ibag_}, {"imod", &font.imod_}, {"igen", &font.igen_}, {"shdr", &font.shdr_},
    };
    bool haveSamples = false;
    // The sub-chunks of the list whose data runs from `from` to `to`.
    const auto readList = [&](std::uint64_t from, std::uint64_t to, const char* type) {
        for (std::uint64_t at = from; at + 8 <= to;) {
            char chunk[8];
            if (!ReadAt(file, at, chunk, sizeof chunk))
                return false;
            const std::uint32_t size = U32(chunk + 4);
            if (at + 8 + size > to)
                return false;
            if (std::strcmp(type, "sdta") == 0) {
                if (std::memcmp(chunk, "smpl", 4) == 0) {
                    font.samples_ = {at + 8, size};
                    haveSamples = true;
                } else if (std::memcmp(chunk, "sm24", 4) == 0) {
                    font.samples24_ = Chunk{at + 8, size};
                }
            } else {
                for (const auto& [name, table] : tables) {
                    if (std::memcmp(chunk, name, 4) == 0) {
                        table->resize(size);
                        if (!ReadAt(file, at + 8, table->data(), size))
                            return false;
                    }
                }
            }
            at += 8 + size + size % 2;
        }
        return true;
    };
    for (std::uint64_t at = 12; at + 12 <= end;) {
        char chunk[12];
        if (!ReadAt(file, at, chunk, sizeof chunk))
            return std::nullopt;
        const std::uint32_t size = U32(chunk + 4);
        if (at + 8 + size > end)
            return std::nullopt;
        if (std::memcmp(chunk, "LIST", 4) == 0) {
            if (std::memcmp(chunk + 8, "INFO", 4) == 0) {
                font.info_.resize(8 + std::size_t{size});
                if (!ReadAt(file, at, font.info_.data(), font.info_.size()))
                    return std::nullopt;
            } else if (std::memcmp(chunk + 8, "sdta", 4) == 0 || std::memcmp(chunk + 8, "pdta", 4) == 0) {
                const std::string type(chunk + 8, 4);
                if (!readList(at + 12, at + 8 + size, type.c_str()))
                    return std::nullopt;
            }
        }
        at += 8 + size + size % 2;
    }

    // Every table holds whole records, its terminal one included, and its
    // indices stay within the tables they name.
    const std::pair<const std::vector<char>*, std::size_t> sizes[] = {
        {&font.phdr_, kPhdr}, {&font.pbag_, kBag}, {&font.pmod_, kMod}, {&font.pgen_, kGen}, {&font.inst_, kInst},
        {&font.ibag_, kBag},  {&font.imod_, kMod}, {&font.igen_, kGen}, {&font.shdr_, kShdr},
    };
    for (const auto& [table, record] : sizes) {
        if (table->size() < record || table->size() % record != 0)
            return std::nullopt;
    }
    const Level presets{font.phdr_, kPhdr, 24, font.pbag_, font.pmod_, font.pgen_, kGenInstrument};
    const Level instruments{font.inst_, kInst, 20, font.ibag_, font.imod_, font.igen_, kGenSampleId};
    if (font.info_.empty() || !haveSamples || !Consistent(presets) || !Consistent(instruments))
        return std::nullopt;
    return font;
}

bool SoundFontSubset::has(Preset preset) const
{
    for (std::size_t i = 0; i + 1 < phdr_.size() / kPhdr; ++i) {
        const char* header = Record(phdr_, kPhdr, i);
        if (U16(header + 22) == preset.first && U16(header + 20) == preset.second)
            return true;
    }
    return false;
}

std::vector<char> SoundFontSubset::subset(const std::vector<Preset>& wanted, const std::vector<int>& keys) const
{
    const Level presets{phdr_, kPhdr, 24, pbag_, pmod_, pgen_, kGenInstrument};
    const Level instruments{inst_, kInst, 20, ibag_, imod_, igen_, kGenSampleId};

    std::vector<std::size_t> keptPresets;
    for (std::size_t i = 0; i + 1 < phdr_.size() / kPhdr; ++i) {
        const char* header = Record(phdr_, kPhdr, i);
        if (std::find(wanted.begin(), wanted.end(), Preset{U16(header + 22), U16(header + 20)}) != wanted.end())
            keptPresets.push_back(i);
    }
    std::vector<std::size_t> keptInstruments, keptSamples;
    const std::size_t sampleCount = shdr_.size() / kShdr - 1;
    if (!CollectUsed(presets, keptPresets, keys, inst_.size() / kInst - 1, keptInstruments)
        || !CollectUsed(instruments, keptInstruments, keys, sampleCount, keptSamples))
        return {};
    std::map<std::uint16_t, std::uint16_t> instrumentIndex, sampleIndex;
    for (std::size_t i = 0; i < keptInstruments.size(); ++i)
        instrumentIndex[static_cast<std::uint16_t>(keptInstruments[i])] = static_cast<std::uint16_t>(i);
    for (std::size_t i = 0; i < keptSamples.size(); ++i)
        sampleIndex[static_cast<std::uint16_t>(keptSamples[i])] = static_cast<std::uint16_t>(i);

    // The samples' data, each with the zeros after it, one after the other.
    std::ifstream file(path_, std::ios::binary);
    const std::uint32_t points = samples_.size / 2;
    std::vector<char> smpl, sm24, shdr;
    for (const std::size_t index : keptSamples) {
        const char* header = Record(shdr_, kShdr, index);
        const std::uint32_t start = std::min(U32(header + 20), points);
        const std::uint32_t stop = std::clamp(U32(header + 24), start, points);
        const std::uint32_t copied = std::min(stop + kSampleTail, points) - start;
        const auto at = static_cast<std::uint32_t>(smpl.size() / 2);
        smpl.resize(smpl.size() + 2 * std::size_t{copied});
        if (!ReadAt(file, samples_.offset + 2 * std::uint64_t{start}, smpl.data() + 2 * std::size_t{at}, 2 * std::size_t{copied}))
            return {};
        if (samples24_) {
            sm24.resize(sm24.size() + copied);
            const std::uint32_t available = std::min(copied, samples24_->size > start ? samples24_->size - start : 0);
            if (available > 0 && !ReadAt(file, samples24_->offset + start, sm24.data() + at, available))
                return {};
        }
        shdr.insert(shdr.end(), header, header + kShdr);
        char* record = shdr.data() + shdr.size() - kShdr;
        // Every offset moves with the sample's data; a loop point the file put
        // outside it stays as far outside as it was.
        for (const std::size_t field : {20, 24, 28, 32}) {
            const auto moved = static_cast<std::int64_t>(U32(header + field)) - start + at;
            PutU32(record + field, static_cast<std::uint32_t>(std::max<std::int64_t>(0, moved)));
        }
        const auto link = sampleIndex.find(U16(header + 42));
        PutU16(record + 42, link != sampleIndex.end() ? link->second : 0);
    }
    const char* terminal = Record(shdr_, kShdr, sampleCount);
    shdr.insert(shdr.end(), terminal, terminal + kShdr);
    // Keys nothing plays leave no sample; a synthesiser refuses a file
    // without sample data, where the whole file would play nothing for them.
    if (smpl.empty()) {
        smpl.resize(2 * std::size_t{kSampleTail});
        if (samples24_)
            sm24.resize(kSampleTail);
    }

    std::vector<char> phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
    CopyLevel(presets, keptPresets, keys, instrumentIndex, phdr, pbag, pmod, pgen);
    CopyLevel(instruments, keptInstruments, keys, sampleIndex, inst, ibag, imod, igen);

    std::vector<char> sdta{'s', 'd', 't', 'a'};
    AppendChunk(sdta, "smpl", smpl);
    if (samples24_)
        AppendChunk(sdta, "sm24", sm24);
    std::vector<char> pdta{'p', 'd', 't', 'a'};
    for (const auto& [name, table] : {std::pair{"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen},
                                      {"inst", &inst}, {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr}})
        AppendChunk(pdta, name, *table);

    std::vector<char> body{'s', 'f', 'b', 'k'};
    body.insert(body.end(), info_.begin(), info_.end());
    if (info_.size() % 2 != 0)
        body.push_back(0);
    AppendChunk(body, "LIST", sdta);
    AppendChunk(body, "LIST", pdta);
    std::vector<char> out;
    AppendChunk(out, "RIFF", body);
    return out;
}

} // namespace platform
