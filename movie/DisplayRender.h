#pragma once
// The display tree drawn into the stage's raster: each object's matrix and colour
// transform composed down the tree, shapes turned into edges and colour sources, and
// objects placed with a clip depth turned into masks of the siblings they cover.
// The render objects live until the next draw (the raster reads them while it flushes);
// the sources one draw longer, so that the ramps they hold carry over.

#include <memory>
#include <vector>

#include "movie/ScalingGrid.h"
#include "render/ClipLayerStack.h"
#include "render/StageRenderer.h"

namespace vx {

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
    // The topmost visible button under a point in device pixels: a button is hit where
    // the characters of its hit-area records contain the point. Null when none is.
    DisplayObject* findButtonUnder(StageRenderer& stage, Point devicePoint);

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
    Rect contentBounds(const DisplayObject* o, const Frame& f);
    // The object's record of its content bounds: whether its content can be measured once
    // for a matrix, the bounds when the record is still good for frame f, and storing them.
    bool contentKeepsBounds(const DisplayObject* o, const Frame& f) const;
    // With hitArea, the record holds a button's hit-area bounds instead of its own content's.
    bool knownContentBounds(const DisplayObject* o, const Frame& f, Rect& out, bool hitArea = false) const;
    void rememberContentBounds(const DisplayObject* o, const Frame& f, const Rect& bounds,
                               bool hitArea = false) const;
    void updateChildren(DisplayObject* parent, const Frame& pf, bool changed, bool hidden);
    // Static text: glyph outlines (movie/StaticText).
    Edge* buildStaticText(const Character& text, const Matrix& matrix, const ColorTransform& cx,
                          ColorSource* maskSource, ColorSource*& chain, const struct TextSelection* selection);
    bool contentContains(const DisplayObject* o, const Frame& f, Point p);
    // Adds the winding of a mask subtree's single-fill edges crossed by the point's ray.
    void windClip(const DisplayObject* o, const Frame& f, Point p, int32_t& counter);
    // With buttonsOnly, only buttons are results, hit over their hit-area records.
    void findHit(const DisplayObject* parent, const Frame& pf, Point p, bool includeInvisible,
                 const DisplayObject*& result, bool buttonsOnly = false);
    bool buttonHitAreaContains(const DisplayObject* button, const Frame& f, Point p);
    // Draws the children of `parent`, masked by `clipChain` (null: unmasked).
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
    // A bitmap source for a fill that names a bitmap character (decoded on first use).
    void setUpBitmapFill(ColorSource& s, const ShapeFill& fill, const Matrix& matrix);
    void releaseAll();

    Display& m_display;
    bool m_ownsDirtyState = false;
    StageRenderer* m_stage = nullptr;
    Raster* m_raster = nullptr;
    std::vector<std::unique_ptr<ColorSource>> m_sources;
    // The sources of the draw before the current one (see drawTree).
    std::vector<std::unique_ptr<ColorSource>> m_heldSources;
    std::vector<Edge*> m_edgeLists;
    // The blend groups open at the current point of the walk.
    ClipLayerStack m_layers;
};

} // namespace vx
