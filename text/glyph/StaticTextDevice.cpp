#include "text/glyph/StaticTextDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "movie/records/Character.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/records/FontDefinitions.h"
#include "movie/player/MoviePlayer.h"
#include "movie/display/StaticText.h"
#include "render/PixelFormat.h"
#include "render/Raster.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "text/device/DeviceFontNames.h"
#include "platform/PrintDocument.h"
#include "text/device/DeviceFontRun.h"
#include "text/device/DeviceTextPrint.h"
#include "text/field/FieldPicture.h"

namespace vx {

namespace {

// One record's glyphs in device pixels.
struct DeviceRun {
    const FontData* font = nullptr;
    uint32_t colour = 0;
    int32_t record = -1;
    double pixelHeight = 0;
    double widthScale = 1;
    int32_t baseline = 0;
    std::vector<int32_t> xs;
    std::u16string codes;
    int32_t endX = 0;
};

FontExistenceCache& existenceCache()
{
    static FontExistenceCache cache;
    return cache;
}

// The style bits a device font is asked with: bold 0x02 and italic 0x04 of the font
// information's flags, and its Shift-JIS character set.
uint32_t runFlags(const FontData& font)
{
    return font.infoFlags & (DeviceFontRun::kBold | DeviceFontRun::kItalic | DeviceFontRun::kShiftJisMask);
}

// The character a glyph's code stands for. Movies before version 6 keep Shift-JIS codes in
// Shift-JIS fonts and bytes of the system code page in 8-bit fonts; later movies keep the
// characters themselves. A code its code page does not know stays as it is.
char16_t characterOfCode(const FontData& font, uint16_t code, int32_t version)
{
    if (version >= 6 || (!font.shiftJis() && font.wideCodes()))
        return char16_t(code);
    char bytes[3] = {};
    int n = 0;
    if (font.shiftJis() && (code >> 8))
        bytes[n++] = char(code >> 8);
    bytes[n++] = char(code & 0xFF);
    if (bytes[0] == 0)
        return char16_t(code);
    char* utf8 = codePageToUtf8(bytes, font.shiftJis() ? kTextCodePage932 : kTextSystemCodePage);
    char16_t unit = char16_t(code);
    // One character, or the code stays.
    if (utf8 && *utf8 && std::strlen(utf8) == size_t(utf8SequenceLength(uint8_t(utf8[0]))))
        utf8Decode(utf8, &unit);
    textFree(utf8);
    return unit;
}

}  // namespace

bool StaticTextDevice::fontQualifies(const FontData& font)
{
    if (font.deviceVerdict != 0)
        return font.deviceVerdict == 1;
    bool ok = font.tagCode() == 10 && font.infoTag != 0 && !font.name.empty();
    for (uint16_t g = 0; ok && g < font.glyphCount(); ++g) {
        size_t begin = 0, end = 0;
        // An empty glyph is its index widths byte and the end record.
        ok = font.glyphShape(g, begin, end) && end - begin <= 2;
    }
    if (ok) {
        DeviceFontRun probe;
        ok = probe.init(24, font.name, runFlags(font), true, existenceCache());
    }
    const_cast<FontData&>(font).deviceVerdict = ok ? 1 : 2;
    return ok;
}

namespace {

// The glyphs of static text in qualifying device fonts as runs in device pixels, `matrix`
// mapping the text's twips to raster units of `factor` a pixel. False when the text does
// not qualify: a font is not a device font, or the text is turned, slanted or mirrored.
bool collectRuns(const Character& text, const Matrix& matrix, int32_t factor, int32_t version,
                 std::vector<DeviceRun>& runs)
{
    bool qualifies = true;
    StaticText::forEachGlyph(text, matrix, [&](const StaticGlyph& g) {
        if (!g.fontData || !StaticTextDevice::fontQualifies(*g.fontData)) {
            qualifies = false;
            return false;
        }
        const Matrix& m = g.matrix;
        const double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
        if (b != 0 || c != 0 || a <= 0 || d <= 0) {
            qualifies = false;  // rotated, skewed or mirrored text takes the outline build
            return false;
        }
        if (runs.empty() || runs.back().record != g.record) {
            DeviceRun run;
            run.font = g.fontData;
            run.colour = g.colour;
            run.record = g.record;
            // Font units to device pixels: the em of 1024 units is the pixel height.
            run.pixelHeight = d * g.fontData->emSquare() / factor;
            run.widthScale = a / d;
            run.baseline = m.ty / factor;
            runs.push_back(run);
        }
        DeviceRun& run = runs.back();
        run.xs.push_back(m.tx / factor);
        run.codes.push_back(characterOfCode(*g.fontData, g.fontData->codeOf(g.index), version));
        // Where the next glyph starts: this glyph's advance under the same scale.
        run.endX = int32_t((m.tx + a * g.advance * g.fontData->emSquare() / std::max(1, g.height)) / factor);
        return true;
    });
    return qualifies && !runs.empty();
}

// The runs drawn with their pixels moved by (dx, dy).
void drawRuns(DeviceTextOutput& output, const std::vector<DeviceRun>& runs, int32_t dx, int32_t dy, int32_t version)
{
    for (const DeviceRun& run : runs) {
        DeviceFontRun font;
        // The face the verdict found: generic names (_sans, _serif, _typewriter...) mapped.
        font.init(1024, run.font->name, runFlags(*run.font), true, existenceCache());
        std::vector<uint8_t> bytes;
        std::vector<int32_t> advances;
        for (size_t i = 0; i < run.codes.size(); ++i) {
            bytes.push_back(uint8_t(run.codes[i] & 0xFF));
            bytes.push_back(uint8_t(run.codes[i] >> 8));
            advances.push_back((i + 1 < run.xs.size() ? run.xs[i + 1] : run.endX) - run.xs[i]);
        }
        const int32_t height = int32_t(run.pixelHeight);
        const int32_t widthScale = int32_t(run.widthScale * 65536);
        const ColorRef colour = run.colour & 0xFFFFFF;
        // The codes go as UTF-16 units whatever the movie's version.
        font.draw(output, height, widthScale, run.xs.front() + dx, run.baseline + dy, colour, bytes.data(),
                  int32_t(bytes.size()), advances.data(), std::max(version, 6));
    }
}

}  // namespace

bool StaticTextDevice::draw(const TextFieldDrawRequest& request)
{
    const DisplayObject* object = request.object;
    const Character* text = object ? object->character : nullptr;
    Raster* raster = request.raster;
    if (!text || text->type != CharacterType::StaticText || text->tagCode != 11 || !raster)
        return false;
    const int32_t factor = std::max(1, raster->factor);
    const int32_t version = text->movie ? text->movie->movieVersion() : 8;

    std::vector<DeviceRun> runs;
    if (!collectRuns(*text, request.matrix, factor, version, runs))
        return false;

    // The picture covers the character's bounds (in device pixels) within the raster.
    Matrix toRaster = request.matrix;
    Rect bounds = Matrix::transformRect(toRaster, text->bounds);
    if (bounds.isEmpty())
        return true;
    FieldPicture picture;
    picture.left = std::max<int32_t>(bounds.xmin / factor - 2, raster->pixelClip.xmin);
    picture.top = std::max<int32_t>(bounds.ymin / factor - 2, raster->pixelClip.ymin);
    const int32_t right = std::min<int32_t>(bounds.xmax / factor + 2, raster->pixelClip.xmax);
    const int32_t bottom = std::min<int32_t>(bounds.ymax / factor + 2, raster->pixelClip.ymax);
    if (right <= picture.left || bottom <= picture.top)
        return true;
    picture.width = right - picture.left;
    picture.height = bottom - picture.top;
    picture.pixels.assign(size_t(picture.width) * size_t(picture.height), 0);
    TextSurface surface{reinterpret_cast<uint8_t*>(picture.pixels.data()), picture.width, picture.height,
                        picture.width * 4, kFormat32Alpha, false};
    DeviceTextOutput output(surface, nullptr);
    drawRuns(output, runs, -picture.left, -picture.top, version);
    paintFieldPicture(request, std::move(picture));
    return true;
}

bool StaticTextDevice::print(const DisplayObject& object, const Matrix& toDevice, const ColorTransform& cx,
                             platform::PrintDocument& document)
{
    const Character* text = object.character;
    if (!text || text->type != CharacterType::StaticText || text->tagCode != 11)
        return false;
    const int32_t version = text->movie ? text->movie->movieVersion() : 8;
    std::vector<DeviceRun> runs;
    if (!collectRuns(*text, toDevice, 1, version, runs))
        return false;
    DeviceTextPrinter printer(document, cx);
    DeviceTextOutput output(printer, TextClip{0, 0, document.printableWidth(), document.printableHeight()});
    drawRuns(output, runs, 0, 0, version);
    return true;
}

namespace {

bool drawHook(const TextFieldDrawRequest& request)
{
    return StaticTextDevice::draw(request);
}

}  // namespace

void StaticTextDevice::install()
{
    StaticText::setDeviceDrawer(drawHook);
    StaticText::setDevicePrinter(print);
}

}  // namespace vx
