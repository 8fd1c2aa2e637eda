#include "text/field/TextFieldServices.h"

#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "movie/Dictionary.h"
#include "movie/DisplayObject.h"
#include "movie/EditTextHooks.h"
#include "movie/FontDefinitions.h"
#include "movie/MoviePlayer.h"
#include "movie/Timeline.h"
#include "render/Raster.h"
#include "text/field/BoundFields.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "text/field/TextFieldPainter.h"

#include <memory>
#include <new>

namespace vx {

namespace {

// ---- Services ------------------------------------------------------------------------

// The font a definition names: its name and style from the font's own fields or its
// information tag, looked up in the movie that defines the field.
bool lookUpFont(const Character* fieldCharacter, uint16_t fontId, EditText::FontInfo& out)
{
    if (!fieldCharacter || !fieldCharacter->movie)
        return false;
    const FontData* font = fontData(fieldCharacter->movie->dictionary().findCharacter(fontId));
    if (!font)
        return false;
    out.name = font->name;
    out.bold = (font->style & FontData::kBold) != 0;
    out.italic = (font->style & FontData::kItalic) != 0;
    out.doubleByte = font->shiftJis();
    const int32_t version = fieldCharacter->movie->movieVersion();
    if (font->tagCode() == 48 || font->tagCode() == 75)
        out.language = version >= 6 ? font->language : (font->shiftJis() ? 2 : 1);
    else if (font->infoTag == 62)
        out.language = font->language;
    else
        out.language = (font->infoFlags & 0x40) ? 2 : 1;
    return true;
}

void fieldCreated(DisplayObject& object)
{
    CorePlayer* player = nullptr;
    if (object.timeline)
        player = object.timeline->core();
    auto* field = new (std::nothrow) EditText(&object, player);
    if (!field)
        return;
    MoviePlayer* movie = object.character ? object.character->movie : nullptr;
    object.setEditText(field);
    if (EmbeddedFieldRenderer::serves(*field, player, movie)) {
        // Embedded fonts lay out in the field's own twips, whatever its scale.
        field->setRenderer(std::make_unique<EmbeddedFieldRenderer>(*field, player, movie));
        field->setLayoutMatrix(Matrix::identity(false));
    } else {
        field->setRenderer(std::make_unique<DeviceFieldRenderer>(*field));
        field->updateTransform();
    }
    field->updateFromVariable();
}

void fieldDestroyed(DisplayObject& object)
{
    delete static_cast<EditText*>(object.extras().editText);
    object.setEditText(nullptr);
}

void fieldsTick(CorePlayer& core)
{
    updateBoundTextFields(core);
}

// A run colour (0xAARRGGBB) through the object's colour transform, which works on movie
// colour words (red in the low byte).
uint32_t transformRunColour(const void* context, uint32_t argb)
{
    const auto& transform = *static_cast<const ColorTransform*>(context);
    if (transform.isIdentity())
        return argb;
    const uint32_t word = (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
    const uint32_t t = transform.apply(word);
    return (t & 0xFF00FF00u) | (t >> 16 & 0xFF) | (t & 0xFF) << 16;
}

// An embedded-font field: its outlines in the field's twips go straight into the raster
// under the field's matrix.
void drawOutlines(const TextFieldDrawRequest& request, EditText& field, EmbeddedFieldRenderer& renderer)
{
    const Rect before = field.bounds();
    field.updateAutoSize();
    if (!(field.bounds() == before))
        request.object->markDirty();
    EmbeddedFieldRenderer::Pass pass;
    pass.allocator = fieldEdgeAllocator(request, pass.movieVersion);
    pass.raster = request.raster;
    pass.matrix = request.matrix;
    pass.transformColour = transformRunColour;
    pass.context = &request.colorTransform;
    pass.sources = request.sources;
    renderer.beginDraw(pass);
    TextFieldPainter::paintOutlines(field, renderer);
    ColorSource* chain = nullptr;
    Edge* head = renderer.endDraw(chain);
    if (!head || !chain)
        return;
    request.edgeLists->push_back(head);
    request.raster->paintEdges(head, chain, request.clipChain, nullptr);
}

void fieldDraw(const TextFieldDrawRequest& request)
{
    EditText* field = editTextOf(*request.object);
    Raster* raster = request.raster;
    if (!field || !raster || !request.stage || !request.sources || !request.edgeLists)
        return;
    if (auto* outlines = dynamic_cast<EmbeddedFieldRenderer*>(field->renderer())) {
        drawOutlines(request, *field, *outlines);
        return;
    }
    auto* renderer = dynamic_cast<DeviceFieldRenderer*>(field->renderer());
    if (!renderer)
        return;
    Matrix device;
    raster->toDeviceMatrix(request.matrix, device, request.matrix.isFloat());
    field->setLayoutMatrix(device);
    const Rect before = field->bounds();
    field->updateAutoSize();
    if (!(field->bounds() == before))
        request.object->markDirty();

    FieldPicture picture;
    if (TextFieldPainter::paintDevice(*field, *renderer, &raster->pixelClip, picture))
        paintFieldPicture(request, std::move(picture));
}

const TextFieldServices kServices{fieldCreated, fieldDestroyed, fieldsTick, fieldDraw};

}  // namespace

void installTextFields()
{
    registerFieldPictureFill();
    EditText::setFontLookup(lookUpFont);
    installTextFieldServices(&kServices);
}

EditText* editTextOf(const DisplayObject& object)
{
    return static_cast<EditText*>(object.extras().editText);
}

}  // namespace vx
