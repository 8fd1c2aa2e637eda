#pragma once
// The display tree drawn into the stage's raster: each object's matrix and colour
// transform composed down the tree, shapes turned into edges and colour sources, and
// objects placed with a clip depth turned into masks of the siblings they cover.
// The render objects live until the next draw (the raster reads them while it flushes);
// the sources one draw longer, so that the ramps they hold carry over.

#include <deque>
#include <memory>
#include <vector>

#include "movie/display/ScalingGrid.h"
#include "render/ClipLayerStack.h"
#include "render/StageRenderer.h"

namespace vx {

struct Bitmap;
struct BitmapCache;
struct CachePixels;
struct FilterScale;
struct Surface;
class Display;
class DisplayObject;
struct Character;
struct ColorSource;
struct TextSelection;
struct Edge;
struct ShapeEdge;
struct ShapeFill;
struct ShapeLine;

class DisplayRender : public StageContent {
public:
    // Only the display's own stage keeps its dirty state: other renders of the same tree
    // (snapshots, tests) draw it whole and leave the change marks alone.
    explicit DisplayRender(Display& display, bool ownsDirtyState = false)
        : m_display(display), m_ownsDirtyState(ownsDirtyState)
    {
    }
    ~DisplayRender() override;

    // The update pass: objects marked changed (or under a changed ancestor) invalidate
    // the stage area they last drew and the area their content covers now; areas left
    // by removed objects are invalidated too. The flags of the walked objects are cleared.
    void updateTree(StageRenderer& stage) override;
    void drawTree(StageRenderer& stage, Raster& raster, const Matrix& stageMatrix,
                  const ColorTransform& stageColorTransform) override;

    // The topmost visible object (any object with `includeInvisible`) whose own content
    // contains a point in device pixels, tested against the geometry that is drawn;
    // masks exclude the siblings they do not cover there. Null when nothing is hit.
    const DisplayObject* hitTestPoint(StageRenderer& stage, Point devicePoint, bool includeInvisible = false);
    // Whether the drawn content of `object` or of its subtree contains a point in raster
    // units (a stage point through the stage matrix), whatever covers it; hidden objects
    // of the subtree count too.
    bool hitTestWithin(StageRenderer& stage, const DisplayObject* object, Point rasterPoint);
    // The topmost visible button under a point in device pixels: a button is hit where
    // the characters of its hit-area records contain the point. Null when none is.
    DisplayObject* findButtonUnder(StageRenderer& stage, Point devicePoint);

    // Draws an object and its children into a script picture under `matrix` (to raster
    // units of the stage's anti-aliasing factor) alone, ignoring where the object stands
    // on the stage, through a blend mode, clipped to `clip` (pixels). The stage's caches
    // are left as they are.
    bool drawInto(StageRenderer& stage, Surface& target, const DisplayObject* o, const Matrix& matrix,
                  const ColorTransform& cx, uint8_t blendMode, const Rect& clip);
    // The raster-unit area that drawInto covers under `matrix` (filters included).
    Rect boundsUnder(StageRenderer& stage, const DisplayObject* o, const Matrix& matrix);
    // Paints one fill style of a shape (gradient, bitmap or solid) over the whole picture,
    // at one raster unit a pixel: `matrix` maps the shape's twips to the picture's pixels.
    // A bitmap fill's character is decoded as the stage decodes it.
    bool paintFill(StageRenderer& stage, Surface& target, const ShapeFill& fill, const Matrix& matrix);

private:
    // One object as the walks see it: its matrix to raster units and its colour
    // transform, composed down the tree, and the scaling grid its content maps through.
    struct Frame {
        Matrix matrix;
        ColorTransform cx;
        const Scale9* grid = nullptr;
        // The grid when it was set up for this object (made only where grids are, so
        // deep trees cost no more stack than before).
        std::unique_ptr<Scale9> record;
        Frame() = default;
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    };
    void rootFrame(Frame& out, const Matrix& stageMatrix, const ColorTransform& cx) const;
    // The frame's grid as a record of its own that may be moved with the frame (a copy
    // when it is inherited); null when the frame has no grid, or without memory for the
    // copy, when the frame drops its grid (the content is drawn unsliced).
    static Scale9* movableGrid(Frame& f);
    // Moves the matrix by (dx, dy), its offsets held within the 32-bit range.
    static void translateClamped(Matrix& m, int64_t dx, int64_t dy);
    // The step every walk takes into a child: false when `o` is skipped (invisible,
    // unless includeInvisible); otherwise `out` becomes o's frame under its parent's.
    bool enterChild(const DisplayObject* o, const Frame& parent, bool includeInvisible, Frame& out) const;

    // The object's own render objects by character type (null when it draws nothing).
    Edge* buildContent(const DisplayObject* o, const Frame& f, bool maskMode, ColorSource* maskSource,
                       ColorSource*& chain);
    // Edges and sources of parsed shape records (a morph keeps its strokes in masks and
    // gives an edge with two equal fills that one fill). Fill sources take their fill's
    // entry of fillMatrices when given, else `matrix`; strokes scale by `matrix`.
    Edge* buildEdges(const std::vector<ShapeEdge>& shapeEdges, const std::vector<ShapeFill>& fills,
                     const std::vector<ShapeLine>& lines, bool morph, const Matrix& matrix, bool maskMode,
                     ColorSource* maskSource, ColorSource*& chain, const std::vector<Matrix>* fillMatrices = nullptr);
    // A line's stroke width in raster units by its scale mode.
    int32_t strokeWidth(const ShapeLine& style, const Matrix& matrix) const;
    // The raster-unit bounds of what the object itself draws now (empty when nothing).
    // With fromRecords, shapes of version 8 and later are measured by the stroke bounds
    // their definitions record (what the stage redraws when they change); otherwise by
    // the edges they build (what a cache picture must hold).
    Rect contentBounds(const DisplayObject* o, const Frame& f, bool fromRecords = false);
    // The object's record of its content bounds: whether its content can be measured once
    // for a matrix, the bounds when the record is still good for frame f, and storing them.
    bool contentKeepsBounds(const DisplayObject* o, const Frame& f) const;
    // With hitArea, the record holds a button's hit-area bounds instead of its own content's.
    bool knownContentBounds(const DisplayObject* o, const Frame& f, Rect& out, bool hitArea = false) const;
    void rememberContentBounds(const DisplayObject* o, const Frame& f, const Rect& bounds,
                               bool hitArea = false) const;
    // maskOwner: the object a script mask around `parent` masks (its cache is stale when
    // the mask changes).
    void updateChildren(DisplayObject* parent, const Frame& pf, bool changed, bool hidden,
                        const DisplayObject* maskOwner = nullptr);
    // Static text: glyph outlines (movie/StaticText).
    Edge* buildStaticText(const Character& text, const Matrix& matrix, const ColorTransform& cx,
                          ColorSource* maskSource, ColorSource*& chain, const struct TextSelection* selection,
                          bool glyphRunsAllowed);
    bool contentContains(const DisplayObject* o, const Frame& f, Point p);
    // Whether a mask layer's own content covers the point as the layer clips: its fills
    // alone (even-odd), without its strokes.
    bool layerFillsContain(const DisplayObject* o, const Frame& f, Point p);
    // Adds the winding of a mask subtree's single-fill edges crossed by the point's ray.
    void windClip(const DisplayObject* o, const Frame& f, Point p, int32_t& counter);
    // With buttonsOnly, only buttons are results, hit over their hit-area records.
    void findHit(const DisplayObject* parent, const Frame& pf, Point p, bool includeInvisible,
                 const DisplayObject*& result, bool buttonsOnly = false);
    bool buttonHitAreaContains(const DisplayObject* button, const Frame& f, Point p);
    // Whether one character of a button's hit area, placed with `matrix` under frame f,
    // contains the point; a sprite by what its first frame places, nested sprites so too
    // up to a bound. With `all`, the raster bounds of what was measured are united into it.
    bool hitAreaCharacterContains(const DisplayObject* button, Character* c, const Matrix& matrix, uint16_t ratio,
                                  const Frame& f, Point p, Rect* all, int nesting, int& visits);
    // Draws the children of `parent`, masked by `clipChain` (null: unmasked).
    // Whether the point hits the object's content or anything below it.
    bool subtreeContains(const DisplayObject* o, const Frame& f, Point p, bool includeInvisible);
    // The same for an object anywhere on the stage (a hit area), from the stage frame of
    // the walk in progress.
    bool subtreeContains(const DisplayObject* area, Point p);
    // The keyboard focus rectangle over everything (a yellow frame two pixels wide).
    void drawFocusRect(const Frame& root);
    void drawChildren(const DisplayObject* parent, const Frame& pf, ColorSource* clipChain, bool maskMode,
                      ColorSource* maskSource);
    // Draws the object and its children inside a blend group when its blend mode asks
    // for one or groups are open (the frame's colour transform may move to the group).
    void drawObject(const DisplayObject* o, Frame& f, ColorSource* clipChain);
    // Answers whether anything was painted.
    bool drawShape(const DisplayObject* o, const Frame& f, ColorSource* clipChain, bool maskMode,
                   ColorSource* maskSource);
    ColorSource* newSource();
    ColorSource* sourceForFill(const ShapeFill& fill, const Matrix& matrix, uint16_t order);
    // Frees the edge lists from index `keep` on.
    void releaseEdges(size_t keep = 0);
    // A video object: its picture brought to the object's frame fills the character's
    // rectangle (null while there is no picture).
    Edge* buildVideo(const DisplayObject* o, const Frame& f, bool maskMode, ColorSource* maskSource,
                     ColorSource*& chain);
    // A picture stretched over the object's character bounds (a video's, or a script
    // picture attached to a clip).
    Edge* buildPicture(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx, struct Bitmap* picture,
                       bool smoothing, bool maskMode, ColorSource* maskSource, ColorSource*& chain);
    // A bitmap source for a fill that names a bitmap character (decoded on first use).
    void setUpBitmapFill(ColorSource& s, const ShapeFill& fill, const Matrix& matrix);
    // Colour sources read a picture until they are released, which may come after its
    // character or object went (a script unloaded the movie, removed the clip): the
    // picture is kept as long. Answers the picture, or null when it cannot be kept.
    Bitmap* keepPicture(std::shared_ptr<Bitmap> picture);
    // The picture of a script's bitmap shown by a view, kept so; null without pixels.
    Bitmap* pictureOf(class BitmapView& view);
    void releaseAll();

    // ---- Masks set by script (an object's mask partner)
    // The mask a script set on the object; null when it has none or is itself a mask.
    static const DisplayObject* scriptMaskOf(const DisplayObject* o);
    // Whether the object serves a script as the mask of another (never drawn itself).
    static bool isScriptMask(const DisplayObject* o);
    // The mask's frame (frames.back()) in the space the walk draws into now: its frame on
    // the stage moved into the cache or picture being drawn. False when it is off the stage.
    bool maskFrame(const DisplayObject* mask, std::deque<Frame>& frames) const;
    // Paints the fills of the mask's subtree (no strokes) as one clip source under
    // clipChain and answers it: what is drawn with it shows only inside the mask. A mask
    // off the stage masks nothing (clipChain is answered).
    ColorSource* paintScriptMask(const DisplayObject* mask, ColorSource* clipChain);
    // Whether a clip layer's fills (its subtree's, from version 6) cover the point.
    bool clipCovers(const DisplayObject* o, const Frame& f, Point p);
    // A clip layer that is a shape with no fill styles (lines only) makes nothing to clip
    // with: it hides nothing, and the siblings it would clip are drawn and hit as usual.
    static bool clipsNothing(const DisplayObject* o);
    bool scriptMaskHolds(const DisplayObject* mask, Point p);
    // Walks that start at the stage's root: masks are placed by the stage frame.
    void setStageSpace(StageRenderer& stage);

    // ---- Bitmap caching (movie/display/CachedRender.cpp)
    // The cache record an object draws through (null when it draws directly; masks never
    // draw through one), its live filters brought up to its placement's records.
    static BitmapCache* drawnCache(const DisplayObject* o);
    // A scroll rectangle moves the object's content by its origin (in whole device
    // pixels): the object's frame is shifted, and unscrolledMatrix gives it back.
    Point scrollShift(const Matrix& m, const BitmapCache& cache) const;
    Point scrollShift(const Matrix& m, const Rect& scroll) const;
    void shiftByScroll(const DisplayObject* o, Frame& f) const;
    Matrix unscrolledMatrix(const Frame& f, const BitmapCache& cache) const;
    // False when the object clips the point away with its scroll rectangle.
    bool scrollRectHolds(const DisplayObject* o, const Frame& f, Point p) const;
    FilterScale filterScale() const;
    // Raster-unit bounds of the object with its children, without (subtreeBounds) and
    // with (outputBounds) the growth of its own filters.
    Rect subtreeBounds(const DisplayObject* o, const Frame& f);
    // The opaque background of an object that turns: its area in its own space (twips),
    // empty for any other object.
    Rect turnedBackgroundArea(const DisplayObject* o, const Frame& f);
    Rect outputBounds(const DisplayObject* o, const Frame& f);
    // The update pass for an object with a cache record: the area it last showed and the
    // area it covers now are redrawn, and a change inside makes its pixels stale; or,
    // when the picture keeps its place and box, what the object's descendants invalidate
    // is redrawn inside the picture alone (true: endPartialUpdate follows the walk of its
    // children, which childrenChanged tells whether to walk as changed).
    bool updateCached(DisplayObject* o, const Frame& f, bool contentChanged, bool hidden, bool own,
                      bool& childrenChanged);
    // bounds: the object's subtreeBounds now.
    bool beginPartialUpdate(DisplayObject* o, const Frame& f, const Matrix& um, const Rect& bounds,
                            BitmapCache& cache, struct CachePixels& px, bool own, bool& childrenChanged);
    // The object itself only moved, by whole device pixels: its picture is shown again.
    bool onlyMoved(const DisplayObject* o, const Frame& f, const Matrix& um, const BitmapCache& cache,
                   const struct CachePixels& px) const;
    // The parts of the picture its descendants invalidated show on the target below.
    void endPartialUpdate();
    // Whether a change of the scroll origin alone moves the picture's pixels, by `move`
    // device pixels, with nothing else to redraw but the band uncovered.
    bool scrollMovesPixels(const DisplayObject* o, const Matrix& um, const BitmapCache& cache,
                           const struct CachePixels& px, Point& move) const;
    // The update pass's record of where the descendants drew moves with their pixels.
    static void offsetUpdateState(DisplayObject* parent, int32_t dx, int32_t dy);
    // A rectangle of the update pass (raster units of the stage) to redraw: on the stage,
    // or inside the picture of the cached object whose descendants are being walked.
    void invalidate(const Rect& r);
    // The area a cache's picture showed at the last update pass.
    void invalidateShown(const struct CachePixels& px);
    // Paints a quadrilateral (area under m) with one source; answers the source, or null
    // when the quadrilateral has no height.
    ColorSource* paintQuad(const Matrix& m, const Rect& area, ColorSource* source, ColorSource* clipChain);
    // The scroll clip and the opaque background; answers the clip chain for the content
    // (null when a scroll rectangle leaves nothing).
    ColorSource* clipAndBackground(const DisplayObject* o, const Frame& f, const BitmapCache& cache,
                                   ColorSource* clipChain, bool& painted);
    // Draws the object and its children through its cache record; answers whether
    // anything was painted.
    bool drawThroughCache(const DisplayObject* o, Frame& f, ColorSource* clipChain);
    // False when the object cannot be cached now (too large, out of memory): it is then
    // drawn directly, without filters.
    bool drawCachedPixels(const DisplayObject* o, const Frame& f, ColorSource* clipChain, BitmapCache& cache,
                          bool& painted);
    // Renders the object into its picture whose pixel (0, 0) is device pixel (x0, y0), all
    // of it or only the pixels of `part`.
    void renderIntoCache(const DisplayObject* o, const Frame& f, BitmapCache& cache, struct CachePixels& px,
                         int32_t x0, int32_t y0, bool pixelMask, const Rect* part = nullptr);
    // Moves the picture's pixels by its pending scroll and renders its dirty parts again,
    // then its filters; false when the filters' picture cannot be made.
    bool renderDirtyParts(const DisplayObject* o, const Frame& f, const Matrix& um, BitmapCache& cache,
                          struct CachePixels& px);
    // The picture of a cached object was rendered inside its mask as it was: stale now.
    void maskChanged(const DisplayObject* owner);
    // Whether a cached object's script mask applies by its pixels' alpha rather than as a
    // clip layer: the mask wants a cache too and neither has an opaque background.
    static bool masksByPixels(const DisplayObject* o, const BitmapCache& cache, const DisplayObject* mask);
    // Renders the mask as it would show (its own cache and filters included) into a
    // picture of the object's cache size at the cache's origin, and multiplies every
    // cache pixel by the alpha found there.
    void applyPixelMask(const DisplayObject* mask, struct CachePixels& px, int32_t x0, int32_t y0);

    Display& m_display;
    bool m_ownsDirtyState = false;
    bool m_hitAborted = false;  // a getter run by the hit test removed objects
    StageRenderer* m_stage = nullptr;
    Matrix m_rootMatrix;                 // the stage frame of the hit test in progress
    ColorTransform m_rootColorTransform;
    Raster* m_raster = nullptr;
    // From the stage's raster units to those of the target drawn now: a cache's pictures
    // are shifted by their origin, a script picture (drawInto) maps through a matrix.
    Point m_spaceShift;
    bool m_hasSpaceMatrix = false;
    Matrix m_spaceMatrix;
    std::vector<std::unique_ptr<ColorSource>> m_sources;
    // The sources of the draw before the current one (see drawTree).
    std::vector<std::unique_ptr<ColorSource>> m_heldSources;
    std::vector<Edge*> m_edgeLists;
    // The blend groups open at the current point of the walk.
    ClipLayerStack m_layers;
    // Building a mask with a subtree (a clip layer with children, a mask set by script):
    // its parts wind one coverage together, so where they overlap it stays covered.
    bool m_windingMask = false;
    // The strokes of morph shapes are part of the mask being built: they are in a mask
    // with a subtree, not in a mask layer that is one morph shape. Hit tests wind every
    // mask, so this follows what is drawn, not the winding.
    bool m_maskStrokes = false;
    // Drawing into a script picture: caches render into pictures of their own, kept
    // until the drawing is finished.
    bool m_offStage = false;
    // Rendering a pixel mask: its cache pictures are temporary, as off the stage.
    bool m_maskPixels = false;
    // Every cache picture the sources of this draw (and of the one before, with
    // m_heldSources) show: the sources read them until they are released.
    std::vector<std::shared_ptr<struct CachePixels>> m_pixelsInUse;
    std::vector<std::shared_ptr<struct CachePixels>> m_heldPixelsInUse;
    // The same for the pictures of video objects, which go with their objects.
    std::vector<std::shared_ptr<Bitmap>> m_picturesInUse;
    std::vector<std::shared_ptr<Bitmap>> m_heldPicturesInUse;
    // The update pass inside cached objects whose pictures are redrawn in parts, innermost
    // last: what their descendants invalidate, relative to the object's translation.
    struct CacheSink {
        struct CachePixels* px;
        BitmapCache* cache;
        int32_t tx, ty;
        bool whole;  // something changed that the pass cannot place: made again whole
    };
    std::vector<CacheSink> m_sinks;
};

} // namespace vx
