#pragma once
// The names under which a movie exports its characters (the AssetExport tag) and the
// entries of the import tags that borrow them (movie/player/ExportLookup.h finds a
// character by such a name).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

struct Character;

// A movie's export names, each naming one character id of its dictionary. A character
// may be exported under several names; a name exported again names the later id.
// Names are compared without regard to the case of their letters (A to Z). A movie may
// export tens of thousands of names: each is found in constant time.
class ExportTable {
public:
    // Adds the name, or gives a name already there the new id.
    void enter(const char* name, uint16_t id);
    // The id exported under the name; -1 when none.
    int32_t idOf(const char* name) const;
    void clear() { m_ids.clear(); }

private:
    // Keyed by the name with its letters in lower case.
    std::unordered_map<std::string, uint16_t> m_ids;
};

// One entry of an import tag body: the id the importer gives the character and its export
// name (pointing into the body).
struct ImportEntry {
    uint16_t id = 0;
    const char* name = nullptr;
};

// Reads an AssetImport (57) or AssetImport2 (71) body: the URL, for 71 the flag byte and a
// reserved byte, a count and the entries. Reading stops at the first entry that runs past
// the body; false when not even the URL and the count fit.
bool readImportTag(const uint8_t* body, int32_t length, int32_t code, std::string& url, uint8_t& flag,
                   std::vector<ImportEntry>& entries);

// An entry of an AssetExport body has the same two fields: the character's id and the name
// it is exported under (pointing into the body).
using ExportEntry = ImportEntry;

// Reads an AssetExport body: a count, then per entry a character id and a zero-terminated
// name. Reading stops at the first entry that runs past the body.
void readExportTag(const uint8_t* body, int32_t length, std::vector<ExportEntry>& entries);

}  // namespace vx
