/*
 * Hands out font faces from a process-wide table keyed by path and index, which owns them until it
 * is destroyed, so callers never free them.
 */
#include "platform/FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <utility>

namespace vx {

struct FontFace {
    FT_Face face = nullptr;
    ~FontFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};

namespace {

struct FontFileTable {
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int32_t>, std::unique_ptr<FontFace>> faces;

    FontFileTable()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FontFileTable()
    {
        // Faces go first, because FT_Done_FreeType() also frees faces still open, and their
        // records would then free them again.
        faces.clear();
        if (library)
            FT_Done_FreeType(library);
    }
};

FontFileTable& fontFiles()
{
    static FontFileTable table;
    return table;
}

}  // namespace

FontFace* openFontFace(const std::string& path, int32_t index)
{
    FontFileTable& table = fontFiles();
    if (!table.library)
        return nullptr;
    auto key = std::make_pair(path, index);
    auto found = table.faces.find(key);
    if (found != table.faces.end())
        return found->second.get();
    FT_Face face = nullptr;
    if (FT_New_Face(table.library, path.c_str(), index, &face) != 0 || !face)
        return nullptr;
    // Fonts with only bitmap sizes are refused. Failures are not stored, so a later request tries
    // the file again.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto record = std::make_unique<FontFace>();
    record->face = face;
    FontFace* result = record.get();
    // The record lives on the heap, so result stays valid however the map grows.
    table.faces.emplace(std::move(key), std::move(record));
    return result;
}

void* fontFaceHandle(FontFace* face) { return face ? face->face : nullptr; }

}  // namespace vx
