#pragma once
// Our own movie writer: builds complete movies (plain or zlib-compressed) in code, tag
// by tag. Tests build their fixtures with it and the text assembler (qvmasm) is a thin
// layer over it.
//
// New tag forms are added as one method on TimelineWriter that fills a ByteWriter with
// the body and hands it to tag(); everything else (framing, frame counting, header,
// compression) is shared.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "movie/records/TagCodes.h"
#include "tools/writer/ActionWriter.h"
#include "tools/writer/ByteWriter.h"
#include "tools/writer/MovieRecords.h"

namespace vx {

// ---- Shapes -------------------------------------------------------------------------

struct FillStyleSpec {
    uint8_t type = 0x00;            // 0x00 solid; other types are written from raw
    RgbaColor color;
    std::vector<uint8_t> raw;       // the bytes after the type byte for non-solid fills
};

struct LineStyleSpec {
    uint16_t width = 20;
    RgbaColor color;
    uint16_t flags = 0;                 // ShapeDef4 only: the flags word
    uint16_t miterLimit = 0x300;        // ShapeDef4 with a miter join (bits 4-5 = 2)
    std::optional<FillStyleSpec> fill;  // ShapeDef4 with flags bit 3
};

struct ShapeRecordSpec {
    enum class Kind { StyleChange, Straight, Curve };
    Kind kind = Kind::StyleChange;
    // StyleChange
    std::optional<std::pair<int32_t, int32_t>> moveTo;
    std::optional<uint32_t> fill0, fill1, line;
    // Straight: dx, dy. Curve: control dx, dy, anchor dx, dy (all relative).
    int32_t dx = 0, dy = 0, adx = 0, ady = 0;

    static ShapeRecordSpec straight(int32_t dx, int32_t dy);
    static ShapeRecordSpec curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
};

struct ShapeSpec {
    uint16_t id = 1;
    int form = 1;              // 1..4: ShapeDef, ShapeDef2, ShapeDef3, ShapeDef4
    RectRecord bounds;
    RectRecord edgeBounds;     // form 4
    uint8_t shapeFlags = 0;    // form 4
    std::vector<FillStyleSpec> fills;
    std::vector<LineStyleSpec> lines;
    std::vector<ShapeRecordSpec> records;
};

// The index widths byte (from the style counts), the records and the end record of a
// shape; glyph shapes of fonts are written with one fill and no lines.
void writeShapeRecords(ByteWriter& w, const std::vector<ShapeRecordSpec>& records, size_t fillCount,
                       size_t lineCount);

// ---- Placement ----------------------------------------------------------------------

struct ClipEventSpec {
    uint32_t mask = 0;
    std::optional<uint8_t> keyCode;  // written when the mask has the key-press bit 0x20000
    std::vector<uint8_t> actions;    // finished bytecode
};

struct PlaceSpec {
    uint16_t depth = 1;
    bool move = false;                    // flag 0x01
    std::optional<uint16_t> id;           // 0x02
    std::optional<MatrixRecord> matrix;   // 0x04
    std::optional<CxformRecord> cxform;   // 0x08 (alpha form)
    std::optional<uint16_t> ratio;        // 0x10
    std::optional<std::string> name;      // 0x20
    std::optional<uint16_t> clipDepth;    // 0x40
    std::optional<std::vector<ClipEventSpec>> clipActions;  // 0x80
    std::optional<std::vector<uint8_t>> filters;            // 0x100 (raw filter list)
    std::optional<uint8_t> blendMode;                        // 0x200
    std::optional<uint8_t> cacheAsBitmap;                    // 0x400
};

// ---- Timelines ----------------------------------------------------------------------

class TimelineWriter {
public:
    explicit TimelineWriter(uint8_t version = 8) : m_version(version) {}

    // A tag with the given body; the long header form is used when the body needs it,
    // when forceLong is set, and always for bitmap tags (6, 20, 21, 35, 36) and
    // StreamSoundData (19). Damaged or short forms of those go through rawBytes().
    void tag(uint16_t code, const std::vector<uint8_t>& body, bool forceLong = false);
    void tag(TagCode code, const std::vector<uint8_t>& body, bool forceLong = false)
    {
        tag(static_cast<uint16_t>(code), body, forceLong);
    }
    // Bytes appended as they are (damaged headers in tests).
    void rawBytes(const std::vector<uint8_t>& bytes);

    void frameBreak();
    void end();
    void backgroundColor(RgbaColor c);
    void frameLabel(const std::string& name);
    void frameScript(const std::vector<uint8_t>& actions);
    void spriteInitScript(uint16_t spriteId, const std::vector<uint8_t>& actions);
    void characterFree(uint16_t id);
    void removeChar(uint16_t id, uint16_t depth);
    void removeChar2(uint16_t depth);
    void placeChar(uint16_t id, uint16_t depth, const MatrixRecord& m, const std::optional<CxformRecord>& c);
    void placeChar2(const PlaceSpec& p);
    void placeChar3(const PlaceSpec& p);
    void shape(const ShapeSpec& s);
    // The sprite's tags end with TimelineEnd (added when missing); its frame count is
    // the number of its frame breaks unless given.
    void sprite(uint16_t id, const TimelineWriter& sprite, std::optional<uint16_t> frameCount = {});
    void assetExport(const std::vector<std::pair<uint16_t, std::string>>& assets);
    // AssetImport of the characters exported under the names by the movie at url, or with
    // a flag of 0 or more AssetImport2 with that flag byte (0: the source is not loaded).
    void assetImport(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& assets,
                     int flag = -1);
    void scriptLimits(uint16_t recursion, uint16_t timeoutSeconds);
    void movieAttributes(uint32_t flags);

    int frames() const { return m_frames; }
    bool ended() const { return m_ended; }
    uint8_t version() const { return m_version; }
    const std::vector<uint8_t>& bytes() const { return m_tags; }

protected:
    void place2(uint16_t code, const PlaceSpec& p, bool third);

    uint8_t m_version;
    std::vector<uint8_t> m_tags;
    int m_frames = 0;
    bool m_ended = false;
};

struct MovieHeaderSpec {
    bool compressed = false;
    uint8_t version = 8;
    RectRecord frame{0, 11000, 0, 8000, 0};
    uint16_t frameRate = 0x0C00;              // 8.8 frames per second
    std::optional<uint16_t> frameCount;       // default: the frame breaks written
    std::optional<uint32_t> declaredLength;   // default: the real uncompressed length
    std::string signature;                    // default "MVQ"/"CVQ"; any 3 bytes for tests
};

class MovieWriter : public TimelineWriter {
public:
    explicit MovieWriter(MovieHeaderSpec header = {}) : TimelineWriter(header.version), m_header(std::move(header)) {}

    MovieHeaderSpec& header() { return m_header; }
    // The whole file. A TimelineEnd is appended unless one was written or appendEnd is off.
    std::vector<uint8_t> finish(bool appendEnd = true) const;

private:
    MovieHeaderSpec m_header;
};

// zlib-compresses the bytes (helper for tests that build damaged compressed files).
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& bytes, int level = 9);

} // namespace vx
