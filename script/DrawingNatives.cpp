// The drawing members of MovieClip (class 901) and createEmptyMovieClip: script arguments
// (pixels, colours, alpha per cent, style words, matrix objects, arrays) turned into the
// commands of the clip's drawing, which the renderer draws with the clip's own content.

#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/records/Dictionary.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/BitmapStageNatives.h"
#include "script/NativeClasses.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace vx {

namespace {

// The values are the memberIndex numbers dispatchNative receives. Its range check relies on the
// drawing commands lying together from kBeginFill to kBeginBitmapFill.
enum Member : int32_t {
    kCreateEmptyMovieClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kBeginMeshFill = 10,
    kBeginBitmapFill = 11,
    kScale9GridGet = 12,
    kScale9GridSet = 13,
};

// The dictionary id of the one empty sprite that a movie's script-made clips share.
constexpr uint16_t kEmptyClipId = 0xFFFA;
// The gradient square is 32768 twips: 1638.4 pixels.
constexpr double kGradientSquarePixels = 1638.4;

using namespace StageNatives;

// Copies the engine's text into a std::string and frees the original at once, so callers can
// return early without leaking it. A null text becomes an empty string.
std::string textOf(NativeCall& call, ScriptValue value)
{
    char* text = call.toText(value);
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

// Pixels to twips, 20 to the pixel: 1.5 gives 30. The argument is read unchecked, so the caller
// must test argc first.
int32_t twips(NativeCall& call, int32_t i) { return doubleToInt32Wrap(call.args[i].toNumber(call.host) * 20); }

// An alpha argument: the integer below version 8, the number itself from 8.
double alphaArgument(NativeCall& call, int32_t i)
{
    if (call.version() >= 8)
        return call.args[i].toNumber(call.host);
    return static_cast<double>(call.args[i].toInteger(call.host));
}

// The clip's drawing, made on first use. Members find it again after reading their
// arguments: a valueOf or a getter they run may have removed the clip.
DrawingState* drawingOf(NativeCall& call)
{
    Timeline* t = thisClip(call);
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o)
        return nullptr;
    DrawingState* drawing = o->drawing();
    if (!drawing) {
        drawing = new (std::nothrow) DrawingState(o);
        if (!drawing)
            return nullptr;
        o->setDrawing(drawing);
    }
    return drawing;
}

// Places an empty clip under the target clip and answers its script object. Bad arguments end the
// call with no result set.
void createEmptyMovieClip(NativeCall& call)
{
    Timeline* t = thisClip(call);
    if (!t || !t->object() || !core(call) || !t->movie() || call.argc < 2)
        return;
    // The name must already be a string; a number or an object is not converted but ends the call.
    ScriptValue nameValue = call.args[0].content();
    if (!nameValue.isString())
        return;
    const std::string name = textOf(call, nameValue);
    // Script depths are shifted into the display list's own range. The wrapping add keeps a huge
    // depth from overflowing a signed integer.
    const int32_t depth = wrapAdd(call.args[1].toInteger(call.host), Display::kScriptDepthBase);
    // The depth's valueOf may have removed the clip.
    t = thisClip(call);
    CorePlayer* player = core(call);
    MoviePlayer* movie = t && t->object() ? t->movie() : nullptr;
    if (!player || !movie)
        return;
    // The empty clip every script-made clip of a movie instantiates: one frame, no body.
    Character* empty = movie->dictionary().findOwn(kEmptyClipId);
    // Made once per movie and then found again by its id, so the fields below are filled in only
    // on creation.
    if (!empty) {
        empty = movie->dictionary().createCharacter(kEmptyClipId);
        if (!empty)
            return;
        empty->type = CharacterType::Sprite;
        empty->frameCount = 1;
        empty->tagCode = kPlayerMadeTagCode;
    }
    DisplayObject* placed = placeByScript(*player, t, empty, depth, name);
    // A clip nested too deep is placed without a timeline of its own: no clip to answer.
    if (!placed || !placed->ownsTimeline || !placed->timeline || !placed->isClip())
        return;
    // Below version 6 a running script gets no result, although the clip has been placed.
    if (call.version() >= 6 || !call.host->scriptRunning())
        if (ScriptObject* object = stage(call)->clipObjectFor(placed->timeline))
            call.result.setObject(object);
}

// The argument object's gradient matrix in one of its three forms; false when none fits.
bool gradientMatrix(NativeCall& call, ScriptValue value, Matrix& m, bool useFloat)
{
    // The forms are tried in a fixed order: a matrix object, then a box, then the plain a to h
    // members. An object with its own matrixType is judged as a box only, so a type other than
    // "box" fails without a look at the last form.
    if (readMatrix(call, value, m, useFloat))
        return true;
    ScriptObject* object = call.host->toObject(value.content());
    if (!object)
        return false;
    ScriptValue type;
    if (ownMember(call, object, "matrixType", type)) {
        double x, y, w, h, r;
        if (textOf(call, type.content()) != "box" || !ownNumber(call, object, "x", x) ||
            !ownNumber(call, object, "y", y) || !ownNumber(call, object, "w", w) || !ownNumber(call, object, "h", h) ||
            !ownNumber(call, object, "r", r))
            return false;
        // The rotation first, then the box's scale of the gradient square.
        const double sx = w / kGradientSquarePixels, sy = h / kGradientSquarePixels;
        const double cosine = std::cos(r), sine = std::sin(r);
        m.setIdentity(useFloat);
        // The translation is the centre of the box in twips: x = 10 and w = 100 give (50 + 10) *
        // 20 = 1200. With r = 0 a box 1638.4 pixels wide has a scale of exactly 1.
        m.set(sx * cosine, sy * sine, -sx * sine, sy * cosine, doubleToInt32Wrap((w * 0.5 + x) * 20),
              doubleToInt32Wrap((h * 0.5 + y) * 20));
        return true;
    }
    // Only these six members are read, and all must be there. The first four are divided by the
    // square's size like the box's w and h, while g and h are an offset in pixels.
    double a, b, d, e, g, h;
    if (!ownNumber(call, object, "a", a) || !ownNumber(call, object, "b", b) || !ownNumber(call, object, "d", d) ||
        !ownNumber(call, object, "e", e) || !ownNumber(call, object, "g", g) || !ownNumber(call, object, "h", h))
        return false;
    m.setIdentity(useFloat);
    m.set(a / kGradientSquarePixels, b / kGradientSquarePixels, d / kGradientSquarePixels, e / kGradientSquarePixels,
          doubleToInt32Wrap(g * 20), doubleToInt32Wrap(h * 20));
    return true;
}

// Serves both beginGradientFill and lineGradientStyle; line tells the drawing which one is meant.
// Everything is checked and converted before the drawing is touched, so a rejected call leaves the
// current fill or line style as it was.
void gradientFill(NativeCall& call, bool line)
{
    const int32_t version = call.version();
    // A missing or undefined type is not an error: it reaches the drawing with empty lists and the
    // flag that a real gradient passes as false.
    if (call.argc == 0 || call.args[0].content().isUndefined()) {
        if (DrawingState* drawing = drawingOf(call))
            drawing->beginGradientFill(true, {}, {}, {}, Matrix::identity(false), true, 0, line);
        return;
    }
    // Below version 8 exactly five arguments count, so a sixth makes the whole call do nothing
    // there.
    if (!(call.argc == 5 || (version >= 8 && call.argc >= 5 && call.argc <= 8)))
        return;
    const std::string type = textOf(call, call.args[0].content());
    // Packs the options into one word: the focal point in the low nine bits, 0x200 for linearRGB,
    // 0x800 or 0x1000 for the spread. Unknown words leave their bits at 0.
    uint32_t mode = 0;
    if (call.argc > 5) {
        const std::string spread = textOf(call, call.args[5].content());
        mode |= spread == "reflect" ? 0x800 : spread == "repeat" ? 0x1000 : 0;
    }
    if (call.argc > 6 && textOf(call, call.args[6].content()) == "linearRGB")
        mode |= 0x200;
    bool linear;
    if (type == "radial") {
        linear = false;
        // The focal point counts only for a radial gradient with all eight arguments. It is a
        // signed nine-bit number: -1 becomes -255, stored as 0x101, and values beyond -1 to 1 are
        // held at the ends.
        if (call.argc == 8) {
            const int32_t focal = std::clamp(doubleToInt32Wrap(call.args[7].toNumber(call.host) * 255), -255, 255);
            mode |= static_cast<uint32_t>(focal) & 0x1FF;
        }
    } else if (type == "linear") {
        linear = true;
    } else {
        return;
    }
    ScriptObject* colors = call.host->toObject(call.args[1].content());
    ScriptObject* alphas = call.host->toObject(call.args[2].content());
    ScriptObject* ratios = call.host->toObject(call.args[3].content());
    if (!colors || !alphas || !ratios || !call.host->toObject(call.args[4].content()))
        return;
    // The three arrays describe the same stops index by index, so differing lengths reject the
    // call. Stops beyond the limit are dropped: of 20, version 8 keeps the first 16 and version 7
    // the first 8.
    const int32_t length = colors->length();
    if (alphas->length() != length || ratios->length() != length)
        return;
    const int32_t count = std::clamp(length, 0, version >= 8 ? 16 : 8);
    std::vector<uint32_t> rgbs;
    std::vector<double> alphaValues;
    std::vector<int32_t> ratioValues;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue c, a, r;
        colors->getElement(i, c);
        alphas->getElement(i, a);
        ratios->getElement(i, r);
        c = c.content();
        a = a.content();
        r = r.content();
        // From version 8 each entry is converted, so the string "255" counts as 255; before that
        // it counts as 0.
        if (version >= 8) {
            rgbs.push_back(static_cast<uint32_t>(c.toInteger(call.host)));
            alphaValues.push_back(a.toNumber(call.host));
            ratioValues.push_back(r.toInteger(call.host));
        } else {
            // Older movies count numbers only.
            rgbs.push_back(c.isNumber() ? static_cast<uint32_t>(c.toInteger(call.host)) : 0u);
            alphaValues.push_back(a.isNumber() ? static_cast<double>(a.toInteger(call.host)) : 0.0);
            ratioValues.push_back(r.isNumber() ? r.toInteger(call.host) : 0);
        }
    }
    Matrix m;
    CorePlayer* player = core(call);
    // Read after the stops, whose conversions may already have run script code. Unlike a bitmap
    // fill, a gradient has no default matrix, so an unreadable one drops the call.
    if (!gradientMatrix(call, call.args[4], m, player && player->usesFloatMatrices()))
        return;
    if (DrawingState* drawing = drawingOf(call))
        drawing->beginGradientFill(linear, rgbs, alphaValues, ratioValues, m, false, mode, line);
}

// Reads the arguments from left to right and hands them to the drawing in one call. Those after
// alpha count only from version 8.
void lineStyle(NativeCall& call)
{
    // Without a thickness the call removes the line; the 1.0 below only fills the parameter. A
    // given thickness loses its fraction, so 2.7 draws as 2.
    const bool noLine = !call.hasArg(0);
    const double thickness = noLine ? 1.0 : std::trunc(call.args[0].toNumber(call.host));
    const uint32_t rgb = call.argc > 1 ? static_cast<uint32_t>(call.args[1].toInteger(call.host)) : 0u;
    const double alpha = call.argc > 2 ? alphaArgument(call, 2) : 100.0;
    // Each option has its own bits, so they can be joined with OR. Unknown words add nothing and
    // leave that option at its default.
    uint16_t flags = 0;
    uint32_t miter = 0;
    if (call.version() >= 8) {
        if (call.argc > 3 && nativeToBoolean(call, call.args[3]))
            flags |= 1;
        if (call.argc > 4) {
            const std::string scale = textOf(call, call.args[4].content());
            // The value for "none" is the vertical and horizontal bits together.
            flags |= scale == "vertical" ? 2 : scale == "horizontal" ? 4 : scale == "none" ? 6 : 0;
        }
        if (call.argc > 5) {
            const std::string caps = textOf(call, call.args[5].content());
            flags |= caps == "none" ? 0x140 : caps == "square" ? 0x280 : 0;
        }
        if (call.argc > 6) {
            const std::string joint = textOf(call, call.args[6].content());
            if (joint == "bevel") {
                flags |= 0x10;
            } else if (joint == "miter") {
                flags |= 0x20;
                // 3.0 in 8.8 form (3 * 256), the limit of a miter joint when no eighth argument
                // follows.
                miter = 768;
            }
        }
        if (call.argc >= 8) {
            // In 8.8; the drawing raises a limit below 1 to 1 and holds one above 255 at
            // 255, so a negative or far too large number must not wrap on its way there.
            const double limit = std::trunc(call.args[7].toNumber(call.host) * 256);
            // 2.5 gives 640, and 300 gives 76800, held at 65535. NaN needs its own case because
            // clamp would let it through and its conversion to an integer is undefined. The result
            // replaces the default above, whatever the joint is.
            miter = std::isnan(limit) ? 0u : static_cast<uint32_t>(std::clamp(limit, 0.0, 65535.0));
        }
    }
    if (DrawingState* drawing = drawingOf(call))
        drawing->lineStyle(thickness, rgb, alpha, noLine, flags, miter);
}

}  // namespace

namespace MovieClipDrawing {

// Routes a member number to its code. Creating a clip makes its own checks and the scaling grid
// needs no drawing, so both are handled before the drawing is made; the other members work on that
// drawing.
void dispatchNative(NativeCall& call)
{
    if (call.memberIndex == kCreateEmptyMovieClip) {
        createEmptyMovieClip(call);
        return;
    }
    Timeline* t = thisClip(call);
    DisplayObject* o = t ? t->object() : nullptr;
    if (!o)
        return;
    if (call.memberIndex == kScale9GridGet) {
        const Rect& grid = o->extras().scalingGrid;
        // The grid is kept in twips and answered in whole pixels, so 50 twips read back as 2. The
        // size is subtracted in doubles, where far apart edges cannot wrap. An empty grid sets no
        // result.
        if (!grid.isEmpty())
            makeRectangleObject(call, std::trunc(grid.xmin / 20.0), std::trunc(grid.ymin / 20.0),
                                std::trunc((double(grid.xmax) - grid.xmin) / 20.0),
                                std::trunc((double(grid.ymax) - grid.ymin) / 20.0));
        return;
    }
    if (call.memberIndex == kScale9GridSet) {
        Rect grid;
        // Anything but a single readable rectangle, and also one with a negative width or height,
        // clears the grid instead of being ignored.
        if (!(call.argc == 1 && call.host->toObject(call.args[0].content()) && readRectangle(call, call.args[0], grid)) ||
            grid.xmax < grid.xmin || grid.ymax < grid.ymin)
            grid.setEmpty();
        // The rectangle's getters may have removed the clip.
        t = thisClip(call);
        if (DisplayObject* again = t ? t->object() : nullptr) {
            again->setScalingGrid(grid);
            again->markDirty();
        }
        return;
    }
    // Other numbers and the mesh fill leave here, before a drawing is made for them.
    if (call.memberIndex < kBeginFill || call.memberIndex > kBeginBitmapFill || call.memberIndex == kBeginMeshFill)
        return;
    // Makes the drawing if there is none, so even a call with too few arguments leaves the clip
    // with an empty one.
    if (!drawingOf(call))
        return;
    // Each member reads its arguments first and then finds the drawing again.
    switch (call.memberIndex) {
    case kBeginFill: {
        // Without a colour the drawing is told there is no fill, and the white passed along is
        // only a filler.
        const bool noFill = !call.hasArg(0);
        const uint32_t rgb = noFill ? 0xFFFFFFu : static_cast<uint32_t>(call.args[0].toInteger(call.host));
        const double alpha = call.argc > 1 ? alphaArgument(call, 1) : 100.0;
        if (DrawingState* drawing = drawingOf(call))
            drawing->beginFill(rgb, alpha, noFill);
        break;
    }
    case kBeginGradientFill:
    case kLineGradientStyle:
        gradientFill(call, call.memberIndex == kLineGradientStyle);
        break;
    case kMoveTo:
    case kLineTo:
        if (call.argc >= 2) {
            // Separate initialisers convert x before y. Written as arguments of one call their
            // order would be unspecified, and a script's valueOf could notice the difference.
            const int32_t x = twips(call, 0), y = twips(call, 1);
            if (DrawingState* drawing = drawingOf(call)) {
                if (call.memberIndex == kMoveTo)
                    drawing->moveTo(x, y);
                else
                    drawing->lineTo(x, y);
            }
        }
        break;
    case kCurveTo:
        if (call.argc >= 4) {
            const int32_t cx = twips(call, 0), cy = twips(call, 1), ax = twips(call, 2), ay = twips(call, 3);
            if (DrawingState* drawing = drawingOf(call))
                drawing->curveTo(cx, cy, ax, ay);
        }
        break;
    case kLineStyle:
        lineStyle(call);
        break;
    case kEndFill:
        // Used without a null test, as is the clear below: the check before the switch has just
        // found or made the drawing, and these members read no arguments that could run script
        // code in between.
        drawingOf(call)->endFill();
        break;
    case kClear:
        drawingOf(call)->clear();
        break;
    case kBeginBitmapFill: {
        // Without a picture nothing changes. The matrix maps the picture's pixels to the
        // clip's pixels; fills keep twips.
        const bool smoothing = call.argc > 3 && nativeToBoolean(call, call.args[3]);
        std::shared_ptr<Character> picture =
            call.argc > 0 ? BitmapStageNatives::fillPicture(call, call.args[0], smoothing) : nullptr;
        if (!picture)
            break;
        CorePlayer* player = core(call);
        const bool useFloat = player && player->usesFloatMatrices();
        Matrix m;
        m.setIdentity(useFloat);
        // Only the four scale terms are multiplied: a scale of 1 becomes 20 twips for each picture
        // pixel, while tx and ty are already in twips. A missing or unreadable matrix falls back
        // to that plain scale at the origin.
        if (call.argc > 1 && readMatrix(call, call.args[1], m, useFloat))
            m.set(m.getA() * 20, m.getB() * 20, m.getC() * 20, m.getD() * 20, m.tx, m.ty);
        else
            m.set(20, 0, 0, 20, 0, 0);
        // Repeating is the default when the third argument is not passed. The drawing takes the
        // opposite flag, hence the negation below.
        const bool repeat = call.argc <= 2 || nativeToBoolean(call, call.args[2]);
        if (DrawingState* drawing = drawingOf(call))
            drawing->beginBitmapFill(m, !repeat, smoothing, std::move(picture));
        break;
    }
    default:
        break;
    }
}

}  // namespace MovieClipDrawing

}  // namespace vx
