/*
 * Turns the bodies of import and export tags into lists of id and name pairs, and keeps a table
 * that answers an id for an export name. Both tag readers share one entry reader, which moves a
 * single offset through the body and checks it against the length before each read. Entry names
 * point into the body, so the body must outlive the entries, whereas the table stores its own
 * lower-case copies.
 */
#include "movie/records/AssetExports.h"

#include <cstring>

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "runtime/CString.h"

namespace vx {

namespace {

constexpr int32_t kImport2 = 71;

// A zero-terminated text inside the body from at; null when it runs past the end.
const char* boundedText(const uint8_t* body, int32_t length, int32_t& at)
{
    if (at >= length)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(body + at);
    const void* end = std::memchr(text, 0, static_cast<size_t>(length - at));
    if (!end)
        return nullptr;
    // The offset moves past the terminator only on success; a text without one leaves it where it
    // was.
    at += static_cast<int32_t>(static_cast<const char*>(end) - text) + 1;
    return text;
}

// The count and the (id, name) records that follow it from at, as far as they are whole.
// False when the count itself is missing.
bool readEntries(const uint8_t* body, int32_t length, int32_t at, std::vector<ImportEntry>& entries)
{
    if (at + 2 > length)
        return false;
    const int32_t count = body[at] | (body[at + 1] << 8);
    at += 2;
    // The count is only an upper limit: body 02 00 05 00 41 00 promises two entries but yields
    // one, id 5 named "A", and still answers true.
    for (int32_t i = 0; i < count && at + 2 <= length; ++i) {
        ImportEntry e;
        e.id = static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
        at += 2;
        e.name = boundedText(body, length, at);
        if (!e.name)
            break;
        entries.push_back(e);
    }
    return true;
}

std::string foldedName(const char* name)
{
    std::string key(name);
    for (char& ch : key)
        ch = char(asciiLower(uint8_t(ch)));
    return key;
}

}  // namespace

void ExportTable::enter(const char* name, uint16_t id)
{
    if (name)
        m_ids[foldedName(name)] = id;
}

int32_t ExportTable::idOf(const char* name) const
{
    if (!name)
        return -1;
    const auto found = m_ids.find(foldedName(name));
    // Ids are 16-bit, so -1 can't clash with a real one.
    return found == m_ids.end() ? -1 : found->second;
}

bool readImportTag(const uint8_t* body, int32_t length, int32_t code, std::string& url, uint8_t& flag,
                   std::vector<ImportEntry>& entries)
{
    entries.clear();
    // Stays 1 for the older tag, which carries no flag byte.
    flag = 1;
    if (!body || length <= 0)
        return false;
    int32_t at = 0;
    const char* text = boundedText(body, length, at);
    if (!text)
        return false;
    // Set before the later checks, so the URL may be filled in even when false is answered.
    url = text;
    if (code == kImport2) {
        if (at + 2 > length)
            return false;
        flag = body[at];
        at += 2;
    }
    return readEntries(body, length, at, entries);
}

void readExportTag(const uint8_t* body, int32_t length, std::vector<ExportEntry>& entries)
{
    entries.clear();
    if (body)
        readEntries(body, length, 0, entries);
}

}  // namespace vx
