#include "text/field/TextFieldServices.h"

#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/KeyInput.h"
#include "movie/records/Dictionary.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/records/FontDefinitions.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "platform/PrintDocument.h"
#include "platform/WindowSystem.h"
#include "render/Raster.h"
#include "text/device/DeviceTextPrint.h"
#include "text/field/BoundFields.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EmbeddedFieldRenderer.h"
#include "text/field/FieldInput.h"
#include "text/field/TextFieldPainter.h"

#include <algorithm>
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

// A placed field draws with the movie's own fonts when it asks for them and the movie has
// one of its fonts, and with device fonts otherwise. Embedded fonts lay out in the
// field's own twips whatever its scale; device fonts in device pixels.
void chooseRenderer(EditText& field)
{
    DisplayObject* object = field.displayObject();
    if (!object)
        return;
    CorePlayer* player = field.player();
    MoviePlayer* movie = object->character ? MoviePlayer::of(object->character->movie) : nullptr;
    const bool embedded = EmbeddedFieldRenderer::serves(field, player, movie);
    FieldTextRenderer* current = field.renderer();
    if (current && embedded == (dynamic_cast<EmbeddedFieldRenderer*>(current) != nullptr))
        return;
    if (embedded) {
        field.switchRenderer(std::make_unique<EmbeddedFieldRenderer>(field, player, movie), Matrix::identity(false));
    } else {
        // The stage's device matrix follows at the next drawing; until then one pixel a
        // 20 twips.
        field.switchRenderer(std::make_unique<DeviceFieldRenderer>(field), field.treeMatrix());
    }
}

void fieldCreated(DisplayObject& object)
{
    CorePlayer* player = nullptr;
    if (object.timeline)
        player = object.timeline->core();
    auto* field = new (std::nothrow) EditText(&object, player);
    if (!field)
        return;
    object.setEditText(field);
    chooseRenderer(*field);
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
    checkLoadingImages(core);
    // A drag selection held outside its field scrolls it.
    if (DisplayObject* focus = core.keyInput().focusObject())
        if (EditText* field = editTextOf(*focus); field && field->editState().mouseSelecting) {
            const int32_t before = field->scroll(), hbefore = field->hscroll();
            field->autoScrollTick(int32_t(core.clockMs() & 0x7fffffffu));
            if (field->scroll() != before || field->hscroll() != hbefore)
                focus->markDirty();
        }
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

// A scroll past the field's last scroll position (its lines changed since the scroll was
// set, or it became a field whose empty last line is no line) comes back to that position
// when the stage shows the field.
void clampShownScroll(const TextFieldDrawRequest& request, EditText& field)
{
    if (!request.offStage && field.scroll() != 0 && field.scroll() > field.maxScroll())
        field.setScroll(field.maxScroll());
}

// An embedded-font field: its outlines in the field's twips go straight into the raster
// under the field's matrix.
void drawOutlines(const TextFieldDrawRequest& request, EditText& field, EmbeddedFieldRenderer& renderer)
{
    int32_t tallest = 0;
    for (int32_t i = std::max(0, field.scroll()); i < field.lineCount(); ++i) {
        TextLine* line = nullptr;
        if (field.lineMetrics(i, &line))
            tallest = std::max(tallest, line->height);
    }
    if (renderer.chooseGlyphRuns(request.matrix, request.raster->factor, tallest)) {
        // Glyph runs measure without rounding: every line is measured again.
        field.invalidateMetrics();
        field.relayoutFrom(0);
    }
    const Rect before = field.bounds();
    field.updateAutoSize();
    if (!(field.bounds() == before))
        request.object->markDirty();
    clampShownScroll(request, field);
    EmbeddedFieldRenderer::Pass pass;
    pass.allocator = fieldEdgeAllocator(request, pass.movieVersion);
    pass.raster = request.raster;
    pass.matrix = request.matrix;
    pass.transformColour = transformRunColour;
    pass.context = &request.colorTransform;
    pass.sources = request.sources;
    renderer.beginDraw(pass);
    TextFieldPainter::paintOutlines(field, renderer);
    const EmbeddedFieldRenderer::Output out = renderer.endDraw();
    Raster& raster = *request.raster;
    // The box under the object's clip layer, then the text under the clip layer of the
    // text rectangle, which itself lies under the object's clip layer.
    if (out.background) {
        request.edgeLists->push_back(out.background);
        raster.paintEdges(out.background, out.backgroundChain, request.clipChain, request.layers);
    }
    if (!out.text)
        return;
    ColorSource* textClip = request.clipChain;
    if (out.clip) {
        request.edgeLists->push_back(out.clip);
        raster.paintEdges(out.clip, out.clipSource, request.clipChain, nullptr);
        textClip = out.clipSource;
    }
    request.edgeLists->push_back(out.text);
    raster.paintEdges(out.text, out.textChain, textClip, request.layers);
}

// The input method shows its composition beside the focused input field's caret: the
// caret's place in view pixels goes to the window of the view.
void placeCompositionWindow(const TextFieldDrawRequest& request, EditText& field, bool layoutInTwips)
{
    CorePlayer* player = field.player();
    if (!player || !field.isEditable() || player->keyInput().focusObject() != request.object)
        return;
    auto* view = static_cast<WindowSystem*>(player->host().hostView());
    int32_t x = 0, top = 0, bottom = 0;
    if (!view || !field.caretBox(x, top, bottom))
        return;
    Point a{x, top}, b{x, bottom};
    if (layoutInTwips) {
        // Field twips through the field's matrix to raster units, then view pixels.
        const int32_t factor = std::max(1, request.raster->factor);
        a = Matrix::transformPoint(request.matrix, a);
        b = Matrix::transformPoint(request.matrix, b);
        a = Point{a.x / factor, a.y / factor};
        b = Point{b.x / factor, b.y / factor};
    }
    view->setInputMethodSpot(a.x, a.y, std::max(1, b.y - a.y));
    // A script may have made the focused field a password field, or a plain one, since
    // it took the focus.
    view->setInputMethodPassword(field.hasFlag(EditTextRecord::kPassword));
}

// The input method's composition belonged to the object left (the player dropped it
// there); what is typed into a password field shows in no window of the input method.
void fieldFocusMoved(CorePlayer& core, DisplayObject* to)
{
    auto* view = static_cast<WindowSystem*>(core.host().hostView());
    if (!view)
        return;
    const EditText* field = to ? editTextOf(*to) : nullptr;
    view->inputMethodFocusMoved();
    view->setInputMethodPassword(field && field->hasFlag(EditTextRecord::kPassword));
}

void fieldDraw(const TextFieldDrawRequest& request)
{
    EditText* field = editTextOf(*request.object);
    Raster* raster = request.raster;
    if (!field || !raster || !request.stage || !request.sources || !request.edgeLists)
        return;
    field->editState().caretShown = fieldShowsCaret(field->player(), *request.object);
    if (auto* outlines = dynamic_cast<EmbeddedFieldRenderer*>(field->renderer())) {
        drawOutlines(request, *field, *outlines);
        placeCompositionWindow(request, *field, true);
        return;
    }
    auto* renderer = dynamic_cast<DeviceFieldRenderer*>(field->renderer());
    if (!renderer)
        return;
    Matrix device;
    raster->toDeviceMatrix(request.matrix, device, request.matrix.isFloat());
    // A picture of the field is laid out at its own scale for the time of the draw: the
    // stage's layout (its lines, scrolling and size) comes back after it.
    const bool restore = request.offStage && field->hasLayoutMatrix();
    const Matrix shown = field->layoutMatrix();
    field->setLayoutMatrix(device);
    const Rect before = field->bounds();
    field->updateAutoSize();
    if (!request.offStage && !(field->bounds() == before))
        request.object->markDirty();
    clampShownScroll(request, *field);

    FieldPicture picture;
    if (TextFieldPainter::paintDevice(*field, *renderer, &raster->pixelClip, picture))
        paintFieldPicture(request, std::move(picture));
    if (restore) {
        field->setLayoutMatrix(shown);
        field->updateAutoSize();
        return;
    }
    if (!request.offStage)
        placeCompositionWindow(request, *field, false);
}

bool fieldPrint(DisplayObject& object, const Matrix& toDevice, const ColorTransform& cx,
                platform::PrintDocument& document)
{
    EditText* field = editTextOf(object);
    auto* renderer = field ? dynamic_cast<DeviceFieldRenderer*>(field->renderer()) : nullptr;
    // Device text stands upright.
    if (!renderer || toDevice.getB() != 0 || toDevice.getC() != 0 || !(toDevice.getA() > 0) ||
        !(toDevice.getD() > 0))
        return false;
    // Laid out at the page's resolution for the time of the page, with no caret and no
    // selection showing.
    const Matrix shown = field->layoutMatrix();
    FieldEditState& edit = field->editState();
    const int32_t selectionStart = edit.selectionStart;
    const bool caretShown = edit.caretShown, composing = edit.composingAtCaret;
    edit.selectionStart = edit.selectionEnd;
    edit.caretShown = false;
    edit.composingAtCaret = false;
    field->setLayoutMatrix(toDevice);
    {
        DeviceTextPrinter sink(document, cx);
        TextFieldPainter::paintDeviceTo(*field, *renderer, sink,
                                        TextClip{0, 0, document.printableWidth(), document.printableHeight()});
    }
    field->setLayoutMatrix(shown);
    edit.selectionStart = selectionStart;
    edit.caretShown = caretShown;
    edit.composingAtCaret = composing;
    return true;
}

bool fieldBounds(const DisplayObject& object, Rect& bounds)
{
    EditText* field = editTextOf(object);
    if (!field)
        return false;
    bounds = field->updateAutoSize();
    return true;
}

bool setFieldBounds(DisplayObject& object, const Rect& bounds)
{
    EditText* field = editTextOf(object);
    if (!field)
        return false;
    if (!(field->bounds() == bounds)) {
        field->setBounds(bounds);
        object.markDirty();
    }
    return true;
}

const TextFieldServices kServices{fieldCreated, fieldDestroyed, fieldsTick,      fieldDraw,
                                  fieldHit,     fieldTabStop,   fieldKey,        fieldPointer,   fieldSelecting,
                                  fieldSelection, setFieldSelection, fieldComposition, fieldPointerMode,
                                  fieldLinkAt,  fieldMenuFlags, fieldLinkHover, saveFieldFocus, fieldForVariable, fieldVariable, fieldWheel, seekFieldFocus, fieldBounds,
                                  setFieldBounds, fieldPrint, fieldFocusAt, fieldFocusMoved};

}  // namespace

void installTextFields()
{
    EditText::setFontLookup(lookUpFont);
    EditText::setRendererChooser(chooseRenderer);
    installTextFieldServices(&kServices);
}

EditText* editTextOf(const DisplayObject& object)
{
    return static_cast<EditText*>(object.extras().editText);
}

}  // namespace vx
