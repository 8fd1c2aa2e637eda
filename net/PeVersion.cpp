#include "net/PeVersion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vx {

namespace {

constexpr uint32_t kResourceDirectory = 2;  // the resource entry of the data directories
constexpr uint32_t kVersionType = 16;       // the version resource's type
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxResourceEntries = 4096;
constexpr uint32_t kMaxVersionResource = 1 << 20;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

class Image {
public:
    Image(uint64_t size, const ImageReader& read) : m_size(size), m_read(read) {}

    // Exactly count bytes at offset, or false.
    bool bytes(uint64_t offset, void* buffer, size_t count) const
    {
        return offset <= m_size && count <= m_size - offset && m_read(offset, buffer, count) == count;
    }
    bool word(uint64_t offset, uint32_t& value) const
    {
        uint8_t b[4];
        if (!bytes(offset, b, 4))
            return false;
        value = u32(b);
        return true;
    }

    // Maps an address of the loaded image to a file offset through the section table: the
    // offset and how many of the section's bytes in the file follow it.
    bool fileSpan(uint32_t address, uint64_t& offset, uint32_t& available) const
    {
        for (const Section& s : m_sections) {
            const uint32_t span = s.rawSize < s.virtualSize || s.virtualSize == 0 ? s.rawSize : s.virtualSize;
            if (address < s.address || address - s.address >= span)
                continue;
            offset = uint64_t(s.rawOffset) + (address - s.address);
            available = span - (address - s.address);
            return true;
        }
        return false;
    }
    // The same when count bytes from there lie in that section.
    bool fileOffset(uint32_t address, uint32_t count, uint64_t& offset) const
    {
        uint32_t available = 0;
        return fileSpan(address, offset, available) && count <= available;
    }

    struct Section {
        uint32_t virtualSize, address, rawSize, rawOffset;
    };
    std::vector<Section> m_sections;

private:
    uint64_t m_size;
    const ImageReader& m_read;
};

// The first entry of a resource directory (or the entry whose id is wanted), as its offset
// word; false when there is none.
bool directoryEntry(const Image& image, uint64_t resourceBase, uint32_t resourceSize, uint32_t directory,
                    const uint32_t* wantedId, uint32_t& target)
{
    uint8_t header[16];
    if (directory > resourceSize || resourceSize - directory < 16 || !image.bytes(resourceBase + directory, header, 16))
        return false;
    const uint32_t named = u16(header + 12);
    const uint32_t entries = named + u16(header + 14);
    if (entries > kMaxResourceEntries || uint64_t(entries) * 8 > resourceSize - directory - 16)
        return false;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t entry[8];
        if (!image.bytes(resourceBase + directory + 16 + uint64_t(i) * 8, entry, 8))
            return false;
        const uint32_t name = u32(entry);
        // Named entries come first; an id is wanted among the numbered ones.
        if (wantedId && ((name & 0x80000000u) || name != *wantedId))
            continue;
        target = u32(entry + 4);
        return true;
    }
    return false;
}

std::optional<std::string> versionOf(Image& image)
{
    uint8_t dos[64];
    if (!image.bytes(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return std::nullopt;
    const uint32_t pe = u32(dos + 0x3C);
    uint8_t coff[24];
    if (!image.bytes(pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0)
        return std::nullopt;
    const uint32_t sections = u16(coff + 6);
    const uint32_t optionalSize = u16(coff + 20);
    const uint64_t optional = uint64_t(pe) + 24;
    uint8_t magic[2];
    if (sections == 0 || sections > kMaxSections || !image.bytes(optional, magic, 2))
        return std::nullopt;
    // The data directories follow the fields of the 32-bit or 64-bit optional header.
    const uint32_t directories = u16(magic) == 0x10B ? 96 : u16(magic) == 0x20B ? 112 : 0;
    uint32_t count = 0;
    if (directories == 0 || optionalSize < directories || !image.word(optional + directories - 4, count) ||
        count <= kResourceDirectory || directories + 8 * (kResourceDirectory + 1) > optionalSize)
        return std::nullopt;
    uint32_t resourceAddress = 0, resourceSize = 0;
    if (!image.word(optional + directories + 8 * kResourceDirectory, resourceAddress) ||
        !image.word(optional + directories + 8 * kResourceDirectory + 4, resourceSize) || resourceSize < 16)
        return std::nullopt;
    const uint64_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sections; ++i) {
        uint8_t s[40];
        if (!image.bytes(table + uint64_t(i) * 40, s, sizeof s))
            return std::nullopt;
        image.m_sections.push_back({u32(s + 8), u32(s + 12), u32(s + 16), u32(s + 20)});
    }
    // The resource tree: type, then name, then language, then the data entry.
    uint64_t base = 0;
    uint32_t available = 0;
    if (!image.fileSpan(resourceAddress, base, available))
        return std::nullopt;
    resourceSize = std::min(resourceSize, available);
    uint32_t entry = 0;
    if (!directoryEntry(image, base, resourceSize, 0, &kVersionType, entry) || !(entry & 0x80000000u) ||
        !directoryEntry(image, base, resourceSize, entry & 0x7FFFFFFFu, nullptr, entry) || !(entry & 0x80000000u) ||
        !directoryEntry(image, base, resourceSize, entry & 0x7FFFFFFFu, nullptr, entry) || (entry & 0x80000000u))
        return std::nullopt;
    uint8_t data[8];
    if (entry > resourceSize || resourceSize - entry < 8 || !image.bytes(base + entry, data, 8))
        return std::nullopt;
    const uint32_t versionAddress = u32(data), versionSize = u32(data + 4);
    uint64_t versionOffset = 0;
    if (versionSize < 6 || versionSize > kMaxVersionResource || !image.fileOffset(versionAddress, versionSize, versionOffset))
        return std::nullopt;
    std::vector<uint8_t> block(versionSize);
    if (!image.bytes(versionOffset, block.data(), block.size()))
        return std::nullopt;
    // The root block: its length, the length of its value, its type, the key
    // "VS_VERSION_INFO" in UTF-16 with its end, padding to four bytes, then the value.
    const uint32_t length = u16(block.data());
    const uint32_t valueLength = u16(block.data() + 2);
    static const char kKey[] = "VS_VERSION_INFO";
    const size_t keyEnd = 6 + 2 * sizeof kKey;
    if (length > block.size() || length < keyEnd || valueLength < 52)
        return std::nullopt;
    for (size_t i = 0; i < sizeof kKey; ++i)
        if (u16(block.data() + 6 + 2 * i) != uint8_t(kKey[i]))
            return std::nullopt;
    const size_t value = (keyEnd + 3) & ~size_t(3);
    if (value > length || length - value < 52 || u32(block.data() + value) != kFixedInfoSignature)
        return std::nullopt;
    const uint32_t high = u32(block.data() + value + 8), low = u32(block.data() + value + 12);
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(high >> 16), int(high & 0xFFFF), int(low >> 16), int(low & 0xFFFF));
    return std::string(text);
}

}  // namespace

std::optional<std::string> peFileVersion(uint64_t fileSize, const ImageReader& read)
{
    Image image(fileSize, read);
    return versionOf(image);
}

std::optional<std::string> peFileVersion(const uint8_t* bytes, size_t count)
{
    ImageReader read = [bytes, count](uint64_t offset, void* buffer, size_t n) -> size_t {
        if (!bytes || offset >= count)
            return 0;
        const size_t take = std::min<size_t>(n, count - size_t(offset));
        std::memcpy(buffer, bytes + offset, take);
        return take;
    };
    return peFileVersion(count, read);
}

}  // namespace vx
