#pragma once
// The display tree drawn into the stage's raster: each object's matrix and colour
// transform composed down the tree, shapes turned into edges and colour sources, and
// objects placed with a clip depth turned into masks of the siblings they cover.
// The render objects live until the next draw (the raster reads them while it flushes).

#include <memory>
#include <vector>

#include "render/StageRenderer.h"

namespace vx {

class Display;
class DisplayObject;
struct Character;
struct ColorSource;
struct Edge;
struct ShapeFill;

class DisplayRender : public StageContent {
public:
    explicit DisplayRender(Display& display) : m_display(display) {}
    ~DisplayRender() override;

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
    Edge* buildShape(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx, bool maskMode,
                     ColorSource* maskSource, ColorSource*& chain);
    // Static text: glyph outlines (movie/StaticText).
    Edge* buildStaticText(const Character& text, const Matrix& matrix, const ColorTransform& cx,
                          ColorSource* maskSource, ColorSource*& chain);
    bool contentContains(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx, Point p);
    // Adds the winding of a mask subtree's single-fill edges crossed by the point's ray.
    void windClip(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx, Point p, int32_t& counter);
    // With buttonsOnly, only buttons are results, hit over their hit-area records.
    void findHit(const DisplayObject* parent, const Matrix& matrix, const ColorTransform& cx, Point p,
                 bool includeInvisible, const DisplayObject*& result, bool buttonsOnly = false);
    bool buttonHitAreaContains(const DisplayObject* button, const Matrix& matrix, const ColorTransform& cx, Point p);
    // Draws the children of `parent`, masked by `clipChain` (null: unmasked).
    void drawChildren(const DisplayObject* parent, const Matrix& matrix, const ColorTransform& cx,
                      ColorSource* clipChain, bool maskMode, ColorSource* maskSource);
    void drawShape(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx, ColorSource* clipChain,
                   bool maskMode, ColorSource* maskSource);
    ColorSource* newSource();
    ColorSource* sourceForFill(const ShapeFill& fill, const Matrix& matrix, uint16_t order);
    void releaseAll();

    Display& m_display;
    StageRenderer* m_stage = nullptr;
    Raster* m_raster = nullptr;
    std::vector<std::unique_ptr<ColorSource>> m_sources;
    std::vector<Edge*> m_edgeLists;
};

} // namespace vx
