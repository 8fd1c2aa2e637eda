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
    field->setRenderer(std::make_unique<DeviceFieldRenderer>(*field));
    object.setEditText(field);
    field->updateTransform();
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

void fieldDraw(const TextFieldDrawRequest& request)
{
    EditText* field = editTextOf(*request.object);
    Raster* raster = request.raster;
    if (!field || !raster || !request.stage || !request.sources || !request.edgeLists)
        return;
    auto* renderer = static_cast<DeviceFieldRenderer*>(field->renderer());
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
