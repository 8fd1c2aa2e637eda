#include "text/advanced/DistanceField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace vx {

namespace {

constexpr uint32_t kMaxRecordSize = 16777215;

struct Vec {
    double x = 0, y = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

double length(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit(Vec a)
{
    const double n = length(a);
    return n > 0 ? (1.0 / n) * a : Vec{};
}

struct Segment {
    bool quad = false;
    Vec p0, p1, p2;  // start, control (quadratics), end
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Features: the group of its interior (even ids) and what its end points belong to,
    // the group or the corner there (odd ids).
    int32_t group = 0, startId = 0, endId = 0;

    // Directions of travel at the start and at the end.
    Vec startTangent() const
    {
        const Vec t = quad ? unit(p1 - p0) : unit(p2 - p0);
        return t.x == 0 && t.y == 0 ? unit(p2 - p0) : t;
    }
    Vec endTangent() const
    {
        const Vec t = quad ? unit(p2 - p1) : unit(p2 - p0);
        return t.x == 0 && t.y == 0 ? unit(p2 - p0) : t;
    }
};

// Sets the segment's box from its points (a quadratic's control point included).
void setBox(Segment& s)
{
    s.minX = std::min(s.p0.x, s.p2.x);
    s.maxX = std::max(s.p0.x, s.p2.x);
    s.minY = std::min(s.p0.y, s.p2.y);
    s.maxY = std::max(s.p0.y, s.p2.y);
    if (s.quad) {
        s.minX = std::min(s.minX, s.p1.x);
        s.maxX = std::max(s.maxX, s.p1.x);
        s.minY = std::min(s.minY, s.p1.y);
        s.maxY = std::max(s.maxY, s.p1.y);
    }
}

// Where on a segment its nearest point lies.
enum Place { kInterior, kStart, kEnd };

// Real roots of a t³ + b t² + c t + d in [0, 1].
int cubicRoots(double a, double b, double c, double d, double out[3])
{
    int n = 0;
    auto keep = [&](double t) {
        if (t >= 0 && t <= 1)
            out[n++] = t;
    };
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) < 1e-12) {
            if (std::fabs(c) > 1e-12)
                keep(-d / c);
            return n;
        }
        const double disc = c * c - 4 * b * d;
        if (disc < 0)
            return n;
        const double r = std::sqrt(disc);
        keep((-c + r) / (2 * b));
        keep((-c - r) / (2 * b));
        return n;
    }
    b /= a;
    c /= a;
    d /= a;
    const double q = (3 * c - b * b) / 9;
    const double r = (9 * b * c - 27 * d - 2 * b * b * b) / 54;
    const double disc = q * q * q + r * r;
    const double shift = -b / 3;
    if (disc > 0) {
        const double s = std::cbrt(r + std::sqrt(disc));
        const double t = std::cbrt(r - std::sqrt(disc));
        keep(shift + s + t);
    } else if (q == 0) {
        keep(shift);
    } else {
        const double theta = std::acos(std::clamp(r / std::sqrt(-q * q * q), -1.0, 1.0));
        const double m = 2 * std::sqrt(-q);
        keep(shift + m * std::cos(theta / 3));
        keep(shift + m * std::cos((theta + 2 * M_PI) / 3));
        keep(shift + m * std::cos((theta + 4 * M_PI) / 3));
    }
    return n;
}

double distanceSquared(const Segment& s, Vec p, Place& place)
{
    if (!s.quad) {
        const Vec d = s.p2 - s.p0;
        const double len2 = dot(d, d);
        double t = len2 > 0 ? dot(p - s.p0, d) / len2 : 0;
        place = t <= 0 ? kStart : t >= 1 ? kEnd : kInterior;
        t = std::clamp(t, 0.0, 1.0);
        const Vec q = s.p0 + t * d - p;
        return dot(q, q);
    }
    // B(t) = P0 + 2t A + t² B; the nearest point makes (B(t) - p)·B'(t) zero.
    const Vec A = s.p1 - s.p0;
    const Vec B = s.p0 - 2.0 * s.p1 + s.p2;
    const Vec M = s.p0 - p;
    double best = dot(M, M);
    place = kStart;
    if (const double e = dot(s.p2 - p, s.p2 - p); e < best) {
        best = e;
        place = kEnd;
    }
    double roots[3];
    const int n = cubicRoots(dot(B, B), 3 * dot(A, B), 2 * dot(A, A) + dot(M, B), dot(M, A), roots);
    for (int i = 0; i < n; ++i) {
        const double t = roots[i];
        const Vec q = M + (2 * t) * A + (t * t) * B;
        if (const double e = dot(q, q); e < best) {
            best = e;
            place = t <= 0 ? kStart : t >= 1 ? kEnd : kInterior;
        }
    }
    return best;
}

// Quadratic interpolation weights of the nodes 0, 0.5 and 1.
void weights(double u, double w[3])
{
    w[0] = 2 * (u - 0.5) * (u - 1);
    w[1] = -4 * u * (u - 1);
    w[2] = 2 * u * (u - 0.5);
}

double biquadratic(const double s[9], double u, double v)
{
    double wu[3], wv[3];
    weights(u, wu);
    weights(v, wv);
    double sum = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sum += wv[j] * wu[i] * s[3 * j + i];
    return sum;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void putReal(std::vector<uint8_t>& b, size_t at, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

// A 16-bit float of the alignment zones: sign, 5-bit exponent, 10-bit mantissa without
// an implied leading one.
float zoneFloat(uint32_t bits)
{
    const int e = int(bits >> 10 & 31);
    const float v = std::ldexp(float(bits & 1023) / 1024.0f, e - 16);
    return bits & 0x8000 ? -v : v;
}

// Payload values of a leaf: one set of nine samples, two sets, or two sets with a corner
// point and its two directions.
size_t payloadValues(uint8_t type) { return type == 1 ? 9 : type == 2 ? 18 : 24; }

// A leaf of two sets of samples (type 2) or of a corner (types 3, convex inside, and 4,
// convex outside) at (u, v) of the cell; (px, py) is the point less the corner, in cell
// sides. Where both directions of a corner point away the sides meet as the nearer of the
// two; beyond the corner the distance is that to the corner point.
double specialValue(uint8_t type, const double a[9], const double b[9], const double nA[2], const double nB[2],
                    double u, double v, double px, double py, double size)
{
    if (type >= 3) {
        const bool onA = nA[0] * px + nA[1] * py > 0, onB = nB[0] * px + nB[1] * py > 0;
        if (!onA && !onB) {
            const double r = std::hypot(px, py) * size;
            return type == 4 ? -r : r;
        }
        if (!onB)
            return biquadratic(a, u, v);
        if (!onA)
            return biquadratic(b, u, v);
    }
    const double qa = biquadratic(a, u, v), qb = biquadratic(b, u, v);
    return std::fabs(qb) <= std::fabs(qa) ? qb : qa;
}

}  // namespace

// Builds the quadtree of one outline over a grid of samples shared by the cells.
//
// Where a cell holds a corner of the outline, or two parts of it that are near each
// other, no interpolation of one set of samples follows the distance closely: such a cell
// may instead hold two sets, one for each part (extended past a corner along its
// straight continuation), and be evaluated as the nearer of the two, or beyond a corner
// as the distance to the corner point.
class FieldBuilder {
public:
    FieldBuilder(const GlyphShape& outline, int32_t maxLevel, float tolerance, float margin)
        : m_outline(outline), m_maxLevel(maxLevel), m_tolerance(tolerance), m_margin(margin)
    {
    }

    std::shared_ptr<DistanceField> run();

private:
    static constexpr size_t kSideStoreSize = 16384;
    struct Cell {
        bool leaf = true;
        uint8_t type = 1;       // leaves: 1 one set of samples, 2 two, 3 and 4 a corner
        int32_t children = -1;  // index of the first of four
        int32_t side = -1;      // payload of types 2 to 4 in the side store
        double samples[9] = {};
    };
    // Where two groups of segments meet.
    struct Corner {
        int32_t seg0 = -1, seg1 = -1;  // groups: field A, field B
        Vec point, nA, nB;
        int32_t kind = 0;  // 0 none, 1 the outline's inside turns away (concave), 2 convex
    };
    struct Sample {
        float distance = -1.0f;
        int32_t feature = -1;
    };

    bool makeSegments();
    void findFeatures(const std::vector<std::pair<size_t, size_t>>& contours);
    // Splits the segments where they cross one another and keeps the pieces that are the
    // glyph's edge as the edges that distances are measured to.
    void findEdges();
    // The winding number of the outline at a point (non-zero inside).
    int windingAt(Vec p) const;
    bool reversed(size_t first, size_t last);
    // The crossings of segments [first, last) with the line at y, sorted by x.
    void crossingsAt(double y, size_t first, size_t last, std::vector<std::pair<double, int>>& out) const;
    const Sample& sample(int32_t gx, int32_t gy);
    Sample exactDistance(int32_t gx, int32_t gy);
    double groupDistance(int32_t group, Vec p) const;
    const std::vector<std::pair<double, int>>& crossings(int32_t gy);
    uint8_t trySpecial(int32_t cell, int32_t gx, int32_t gy, int32_t level);
    void subdivide(int32_t cell, int32_t gx, int32_t gy, int32_t level);
    Vec point(int32_t gx, int32_t gy) const { return {gx / double(m_n - 1), gy / double(m_n - 1)}; }

    const GlyphShape& m_outline;
    int32_t m_maxLevel;
    double m_tolerance;
    double m_margin;
    FieldFrame m_frame;
    std::vector<Segment> m_segments;
    std::vector<Segment> m_edges;                // the parts of segments that are edges
    std::vector<std::vector<int32_t>> m_groups;  // edges of each group (id / 2)
    std::vector<Corner> m_corners;               // the corner ending each group
    int32_t m_n = 0;  // samples per grid side
    std::vector<Sample> m_grid;
    std::unordered_map<size_t, Sample> m_sparse;
    std::vector<std::vector<std::pair<double, int>>> m_rows;
    std::vector<uint8_t> m_rowDone;
    std::vector<Cell> m_cells;
    std::vector<double> m_side;  // payloads of special cells
};

bool FieldBuilder::makeSegments()
{
    m_frame = DistanceField::frameOf(m_outline);
    const double k = m_frame.scale;
    auto endPoint = [&](float x, float y) {
        // No end point lies exactly on a sample row.
        const double fy = std::trunc((k * y + m_frame.yOffset) * 65536.0) / 65536.0 + 0.00001;
        return Vec{k * x + m_frame.xOffset, fy};
    };
    Vec pen, start;
    bool open = false;
    std::vector<std::pair<size_t, size_t>> contours;  // first and end segment
    size_t contourStart = 0;
    auto close = [&] {
        if (open && (pen.x != start.x || pen.y != start.y)) {
            Segment s;
            s.p0 = pen;
            s.p2 = start;
            m_segments.push_back(s);
        }
        open = false;
        if (m_segments.size() > contourStart)
            contours.emplace_back(contourStart, m_segments.size());
        contourStart = m_segments.size();
    };
    for (const GlyphShape::Point& p : m_outline.points) {
        const Vec end = endPoint(p.x, p.y);
        if (p.type == GlyphShape::Point::kMove) {
            close();
            pen = start = end;
            continue;
        }
        if (!open) {
            start = pen;
            open = true;
        }
        if (end.x == pen.x && end.y == pen.y)
            continue;
        Segment s;
        s.p0 = pen;
        s.p2 = end;
        if (p.type == GlyphShape::Point::kQuad) {
            s.quad = true;
            s.p1 = Vec{k * p.cx + m_frame.xOffset, k * p.cy + m_frame.yOffset};
        }
        m_segments.push_back(s);
        pen = end;
    }
    // Contours left open are closed by a straight edge, so that inside stays inside.
    close();
    for (Segment& s : m_segments)
        setBox(s);
    if (m_segments.empty())
        return false;
    findFeatures(contours);
    findEdges();
    return true;
}

namespace {

// The point of a segment at parameter t.
Vec pointAt(const Segment& s, double t)
{
    if (!s.quad)
        return s.p0 + t * (s.p2 - s.p0);
    const double u = 1 - t;
    return (u * u) * s.p0 + (2 * u * t) * s.p1 + (t * t) * s.p2;
}

// The part of a segment between two of its parameters.
Segment pieceOf(const Segment& s, double t0, double t1)
{
    Segment out = s;
    out.p0 = pointAt(s, t0);
    out.p2 = pointAt(s, t1);
    if (s.quad)
        out.p1 = out.p0 + (t1 - t0) * ((1 - t0) * (s.p1 - s.p0) + t0 * (s.p2 - s.p1));
    setBox(out);
    // A cut end joins two parts of one group, not a corner.
    if (t0 > 0)
        out.startId = s.group;
    if (t1 < 1)
        out.endId = s.group;
    return out;
}

}  // namespace

int FieldBuilder::windingAt(Vec p) const
{
    std::vector<std::pair<double, int>> row;
    crossingsAt(p.y, 0, m_segments.size(), row);
    int winding = 0;
    for (const auto& [x, direction] : row) {
        if (x > p.x)
            break;
        winding += direction;
    }
    return winding;
}

void FieldBuilder::findEdges()
{
    // Each segment as a chain of chords (16 for a curve) with the parameters of their ends.
    const size_t count = m_segments.size();
    std::vector<std::vector<std::pair<Vec, double>>> chains(count);
    for (size_t i = 0; i < count; ++i) {
        const Segment& s = m_segments[i];
        const int n = s.quad ? 16 : 1;
        for (int k = 0; k <= n; ++k) {
            const double t = double(k) / n;
            chains[i].emplace_back(pointAt(s, t), t);
        }
    }
    std::vector<std::vector<int32_t>> groups(m_groups.size());
    for (size_t i = 0; i < count; ++i) {
        const Segment& s = m_segments[i];
        // Where the other segments cross this one.
        std::vector<double> cuts{0.0, 1.0};
        for (size_t j = 0; j < count; ++j) {
            const Segment& o = m_segments[j];
            if (j == i || o.minX > s.maxX || o.maxX < s.minX || o.minY > s.maxY || o.maxY < s.minY)
                continue;
            for (size_t a = 0; a + 1 < chains[i].size(); ++a)
                for (size_t b = 0; b + 1 < chains[j].size(); ++b) {
                    const Vec a0 = chains[i][a].first, r = chains[i][a + 1].first - a0;
                    const Vec b0 = chains[j][b].first, q = chains[j][b + 1].first - b0;
                    const double den = r.x * q.y - r.y * q.x;
                    if (den == 0)
                        continue;
                    const Vec w = b0 - a0;
                    const double ta = (w.x * q.y - w.y * q.x) / den, tb = (w.x * r.y - w.y * r.x) / den;
                    if (ta <= 0 || ta >= 1 || tb < 0 || tb > 1)
                        continue;
                    const double t0 = chains[i][a].second, t1 = chains[i][a + 1].second;
                    const double t = t0 + ta * (t1 - t0);
                    if (t > 1e-9 && t < 1 - 1e-9)
                        cuts.push_back(t);
                }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double x, double y) { return y - x < 1e-9; }), cuts.end());
        cuts.back() = 1.0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const Segment piece = pieceOf(s, cuts[k], cuts[k + 1]);
            // A part with the glyph's inside on both sides (where contours overlap) is no
            // edge of the glyph: a point near it is as far inside as the real edge is away.
            const double tm = (cuts[k] + cuts[k + 1]) / 2;
            const Vec mid = pointAt(s, tm);
            const Vec along = unit(s.quad ? (1 - tm) * (s.p1 - s.p0) + tm * (s.p2 - s.p1) : s.p2 - s.p0);
            if (along.x != 0 || along.y != 0) {
                const Vec across{-along.y * 1e-7, along.x * 1e-7};
                if (windingAt(mid + across) != 0 && windingAt(mid - 1.0 * across) != 0)
                    continue;
            }
            groups[size_t(s.group / 2)].push_back(int32_t(m_edges.size()));
            m_edges.push_back(piece);
        }
    }
    m_groups = std::move(groups);
}

void FieldBuilder::crossingsAt(double y, size_t first, size_t last, std::vector<std::pair<double, int>>& row) const
{
    for (size_t i = first; i < last; ++i) {
        const Segment& s = m_segments[i];
        if (y < s.minY || y > s.maxY)
            continue;
        if (!s.quad) {
            const double y0 = s.p0.y, y1 = s.p2.y;
            if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) {
                const double t = (y - y0) / (y1 - y0);
                row.emplace_back(s.p0.x + t * (s.p2.x - s.p0.x), y1 > y0 ? 1 : -1);
            }
            continue;
        }
        // y(t) = P0 + 2t A + t² B along y.
        const double a = s.p0.y - 2 * s.p1.y + s.p2.y, b = 2 * (s.p1.y - s.p0.y), c = s.p0.y - y;
        double roots[2];
        int n = 0;
        if (std::fabs(a) < 1e-12) {
            if (b != 0)
                roots[n++] = -c / b;
        } else {
            const double disc = b * b - 4 * a * c;
            if (disc > 0) {
                const double r = std::sqrt(disc);
                roots[n++] = (-b + r) / (2 * a);
                roots[n++] = (-b - r) / (2 * a);
            }
        }
        for (int i = 0; i < n; ++i) {
            const double t = roots[i];
            if (t < 0 || t >= 1)
                continue;
            const double slope = b + 2 * a * t;
            if (slope == 0)
                continue;
            const double x = s.p0.x + t * 2 * (s.p1.x - s.p0.x) + t * t * (s.p0.x - 2 * s.p1.x + s.p2.x);
            row.emplace_back(x, slope > 0 ? 1 : -1);
        }
    }
    std::sort(row.begin(), row.end());
}

// Whether a contour runs the other way round from the one its corners are read in: the
// winding left of it is negative, or zero while its own leftmost crossing runs down.
bool FieldBuilder::reversed(size_t first, size_t last)
{
    // The extent of the contour itself (a curve may stay short of its control point).
    double lo = 2, hi = -1;
    for (size_t i = first; i < last; ++i) {
        const Segment& s = m_segments[i];
        lo = std::min({lo, s.p0.y, s.p2.y});
        hi = std::max({hi, s.p0.y, s.p2.y});
        const double a = s.p0.y - 2 * s.p1.y + s.p2.y;
        if (s.quad && a != 0) {
            const double t = (s.p0.y - s.p1.y) / a;
            if (t > 0 && t < 1) {
                const double y = (1 - t) * (1 - t) * s.p0.y + 2 * t * (1 - t) * s.p1.y + t * t * s.p2.y;
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        }
    }
    double y = 0.5, step = 0.5;
    for (int guard = 0; (y < lo || y > hi) && guard < 16; ++guard) {
        step /= 2;
        y += y < lo ? step : -step;
    }
    // The contour's leftmost crossing of the line, and the winding of the outline left of it.
    std::vector<std::pair<double, int>> own, every;
    crossingsAt(y, first, last, own);
    if (own.empty())
        return false;
    crossingsAt(y, 0, m_segments.size(), every);
    int winding = 0;
    for (const auto& [x, direction] : every)
        if (x < own.front().first)
            winding += direction;
    return winding < 0 || (winding == 0 && own.front().second < 0);
}

// Gathers each contour's segments into groups that turn smoothly, and records the corner
// (or the plain join) where each group ends.
void FieldBuilder::findFeatures(const std::vector<std::pair<size_t, size_t>>& contours)
{
    const double cornerCos = -std::cos(0.06283185307);
    const double turnCos = std::cos(M_PI / 4);
    for (const auto& contour : contours) {
        // Named copies, not structured bindings: the lambdas below capture them.
        const size_t first = contour.first, last = contour.second;
        const bool back = reversed(first, last);
        const size_t n = last - first;
        auto seg = [&](size_t i) -> Segment& { return m_segments[first + i % n]; };
        auto newGroup = [&](size_t i) {
            const int32_t id = int32_t(2 * m_groups.size());
            m_groups.emplace_back();
            m_corners.emplace_back();
            seg(i).group = id;
            m_groups.back().push_back(int32_t(first + i));
            return id;
        };
        int32_t current = newGroup(0);
        const int32_t contourGroup = current;
        Vec firstTangent = seg(0).startTangent();
        std::vector<int32_t> startIds(n, -1), endIds(n, -1);
        for (size_t i = 1; i <= n; ++i) {
            const bool closing = i == n;
            const Vec in = seg(i - 1).endTangent(), out = seg(i).startTangent();
            const Vec inBack = -1.0 * in;
            Corner& corner = m_corners[size_t(current / 2)];
            if (dot(out, inBack) > cornerCos) {
                const int32_t next = closing ? contourGroup : int32_t(2 * m_groups.size());
                corner.point = seg(i - 1).p2;
                if (back) {
                    corner.nA = out;
                    corner.nB = inBack;
                    corner.seg0 = next;
                    corner.seg1 = current;
                } else {
                    corner.nA = inBack;
                    corner.nB = out;
                    corner.seg0 = current;
                    corner.seg1 = next;
                }
                corner.kind = corner.nB.x * corner.nA.y - corner.nB.y * corner.nA.x > 0 ? 1 : 2;
                endIds[i - 1] = current + 1;
                startIds[i % n] = current + 1;
                if (!closing) {
                    current = newGroup(i);
                    firstTangent = out;
                }
            } else if (closing || dot(firstTangent, -1.0 * seg(i).endTangent()) > turnCos) {
                if (!closing) {
                    current = newGroup(i);
                    firstTangent = out;
                }
            } else {
                seg(i).group = current;
                m_groups[size_t(current / 2)].push_back(int32_t(first + i));
            }
        }
        for (size_t i = 0; i < n; ++i) {
            seg(i).startId = startIds[i] >= 0 ? startIds[i] : seg(i).group;
            seg(i).endId = endIds[i] >= 0 ? endIds[i] : seg(i).group;
        }
    }
}

const std::vector<std::pair<double, int>>& FieldBuilder::crossings(int32_t gy)
{
    std::vector<std::pair<double, int>>& row = m_rows[size_t(gy)];
    if (!m_rowDone[size_t(gy)]) {
        m_rowDone[size_t(gy)] = 1;
        crossingsAt(double(gy) / double(m_n - 1), 0, m_segments.size(), row);
    }
    return row;
}

FieldBuilder::Sample FieldBuilder::exactDistance(int32_t gx, int32_t gy)
{
    const Vec p = point(gx, gy);
    double best = 4.0;
    int32_t feature = -1;
    for (const Segment& s : m_edges) {
        const double dx = std::max({s.minX - p.x, 0.0, p.x - s.maxX});
        const double dy = std::max({s.minY - p.y, 0.0, p.y - s.maxY});
        if (dx * dx + dy * dy >= best)
            continue;
        Place place = kInterior;
        const double d = distanceSquared(s, p, place);
        if (d < best) {
            best = d;
            feature = place == kStart ? s.startId : place == kEnd ? s.endId : s.group;
        }
    }
    int winding = 0;
    for (const auto& [x, direction] : crossings(gy)) {
        if (x > p.x)
            break;
        winding += direction;
    }
    const double d = std::sqrt(best);
    return {float(winding != 0 ? d : -d), feature};
}

// The unsigned distance from a point to the nearest segment of a group.
double FieldBuilder::groupDistance(int32_t group, Vec p) const
{
    double best = 1e30;
    for (const int32_t i : m_groups[size_t(group / 2)]) {
        const Segment& s = m_edges[size_t(i)];
        const double dx = std::max({s.minX - p.x, 0.0, p.x - s.maxX});
        const double dy = std::max({s.minY - p.y, 0.0, p.y - s.maxY});
        if (dx * dx + dy * dy >= best)
            continue;
        Place place = kInterior;
        best = std::min(best, distanceSquared(s, p, place));
    }
    return std::sqrt(best);
}

const FieldBuilder::Sample& FieldBuilder::sample(int32_t gx, int32_t gy)
{
    const size_t index = size_t(gy) * size_t(m_n) + size_t(gx);
    if (m_grid.empty()) {
        // Deep levels keep only the samples taken.
        const auto [it, added] = m_sparse.try_emplace(index);
        if (added)
            it->second = exactDistance(gx, gy);
        return it->second;
    }
    Sample& v = m_grid[index];
    if (v.feature == -1 && v.distance == -1.0f)
        v = exactDistance(gx, gy);
    return v;
}

uint8_t FieldBuilder::trySpecial(int32_t index, int32_t gx, int32_t gy, int32_t level)
{
    const int32_t half = (1 << (m_maxLevel + 1 - level)) / 2;
    const double size = std::ldexp(1.0, -level);
    int32_t feature[9];
    double value[9];
    Vec at[9];
    int32_t cornerId = -1, groupA = -1, groupB = -1;
    for (int k = 0; k < 9; ++k) {
        const int32_t x = gx + (k % 3) * half, y = gy + (k / 3) * half;
        const Sample& s = sample(x, y);
        feature[k] = s.feature;
        value[k] = s.distance;
        at[k] = point(x, y);
        const int32_t f = s.feature;
        if (f < 0)
            return 0;
        if (f & 1) {
            if (cornerId >= 0 && cornerId != f)
                return 0;
            cornerId = f;
        } else if (groupA < 0 || groupA == f) {
            groupA = f;
        } else if (groupB < 0 || groupB == f) {
            groupB = f;
        } else {
            return 0;
        }
    }
    // The corner the cell holds, if any: one a sample is nearest to, else the one that
    // joins the two groups.
    const Corner* c = nullptr;
    if (cornerId < 0) {
        if (groupB < 0)
            return 0;
        for (const int32_t g : {groupA, groupB}) {
            const Corner& k = m_corners[size_t(g / 2)];
            if (k.kind != 0 && ((k.seg0 == groupA && k.seg1 == groupB) || (k.seg0 == groupB && k.seg1 == groupA))) {
                c = &k;
                break;
            }
        }
    } else {
        c = &m_corners[size_t((cornerId - 1) / 2)];
        if (c->kind == 0)
            return 0;
        for (const int32_t g : {groupA, groupB})
            if (g >= 0 && g != c->seg0 && g != c->seg1)
                return 0;
    }
    uint8_t type = 2;
    if (c) {
        groupA = c->seg0;
        groupB = c->seg1;
        cornerId = int32_t(2 * (c - m_corners.data()) + 1);
        type = c->kind == 1 ? 3 : 4;
    }
    // Past a corner each side continues along its straight line where that is nearer.
    auto extend = [&](Vec p, double& a, double& b, bool strict) {
        if (!c)
            return;
        const Vec q = p - c->point;
        const double sa = dot(q, c->nA), sb = dot(q, c->nB);
        if (strict ? sa < 0 : sa <= 0) {
            const double line = q.y * c->nA.x - q.x * c->nA.y;
            if (std::fabs(line) < std::fabs(a))
                a = line;
        }
        if (strict ? sb < 0 : sb <= 0) {
            const double line = q.x * c->nB.y - q.y * c->nB.x;
            if (std::fabs(line) < std::fabs(b))
                b = line;
        }
    };
    double fa[9], fb[9];
    for (int k = 0; k < 9; ++k) {
        const double sign = value[k] < 0 ? -1 : 1;
        fa[k] = fb[k] = value[k];
        if (feature[k] == groupA)
            fb[k] = sign * groupDistance(groupB, at[k]);
        else if (feature[k] == groupB)
            fa[k] = sign * groupDistance(groupA, at[k]);
        extend(at[k], fa[k], fb[k], true);
        if (!c)
            continue;
        // Each sample must lie where the evaluation reads the set it belongs to.
        const Vec q = at[k] - c->point;
        const bool onA = dot(q, c->nA) > 0, onB = dot(q, c->nB) > 0;
        if (!onA && !onB && feature[k] != cornerId)
            return 0;
        if (onB && !onA && feature[k] != groupB)
            return 0;
        if (onA && !onB && feature[k] != groupA)
            return 0;
        if (onA && onB &&
            ((feature[k] == groupA && std::fabs(fb[k]) < std::fabs(fa[k])) ||
             (feature[k] == groupB && std::fabs(fa[k]) < std::fabs(fb[k]))))
            return 0;
    }
    const double nA[2] = {c ? c->nA.x : 0, c ? c->nA.y : 0}, nB[2] = {c ? c->nB.x : 0, c ? c->nB.y : 0};
    const Vec corner = c ? c->point : Vec{};
    // The cell must give back its own samples (beyond a corner too, which a corner read
    // the wrong way round would not).
    for (int k = 0; k < 9; ++k) {
        const double cell = specialValue(type, fa, fb, nA, nB, 0.5 * (k % 3), 0.5 * (k / 3),
                                         (at[k].x - corner.x) / size, (at[k].y - corner.y) / size, size);
        if (std::fabs(value[k] - cell) > m_tolerance)
            return 0;
    }
    const int32_t quarter = half / 2;
    for (int k = 0; k < 4; ++k) {
        const int32_t x = gx + quarter + (k & 1) * half, y = gy + quarter + (k >> 1) * half;
        const Vec p = point(x, y);
        const double exact = sample(x, y).distance;
        const double sign = exact < 0 ? -1 : 1;
        double a = sign * groupDistance(groupA, p), b = sign * groupDistance(groupB, p);
        extend(p, a, b, false);
        const double u = 0.25 + 0.5 * (k & 1), v = 0.25 + 0.5 * (k >> 1);
        if (std::fabs(a - biquadratic(fa, u, v)) > m_tolerance || std::fabs(b - biquadratic(fb, u, v)) > m_tolerance)
            return 0;
        const double cell =
            specialValue(type, fa, fb, nA, nB, u, v, (p.x - corner.x) / size, (p.y - corner.y) / size, size);
        if (std::fabs(exact - cell) > m_tolerance)
            return 0;
    }
    Cell& cell = m_cells[size_t(index)];
    cell.type = type;
    cell.side = int32_t(m_side.size());
    m_side.insert(m_side.end(), fa, fa + 9);
    m_side.insert(m_side.end(), fb, fb + 9);
    if (c)
        m_side.insert(m_side.end(), {corner.x, corner.y, nA[0], nA[1], nB[0], nB[1]});
    return type;
}

void FieldBuilder::subdivide(int32_t index, int32_t gx, int32_t gy, int32_t level)
{
    const int32_t span = 1 << (m_maxLevel + 1 - level);  // grid steps per cell side
    const int32_t half = span / 2;
    {
        Cell& cell = m_cells[size_t(index)];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                cell.samples[3 * j + i] = sample(gx + i * half, gy + j * half).distance;
    }
    if (level >= m_maxLevel)
        return;
    const double size = std::ldexp(1.0, -level);
    if (std::fabs(m_cells[size_t(index)].samples[4]) > size * 0.70710678 + m_margin)
        return;
    const int32_t quarter = span / 4;
    double error = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const double exact = sample(gx + quarter + i * half, gy + quarter + j * half).distance;
            const double guess = biquadratic(m_cells[size_t(index)].samples, 0.25 + 0.5 * i, 0.25 + 0.5 * j);
            error = std::max(error, std::fabs(exact - guess));
        }
    if (error < m_tolerance)
        return;
    if (kSideStoreSize - m_side.size() > 24 && trySpecial(index, gx, gy, level) != 0)
        return;
    const int32_t first = int32_t(m_cells.size());
    m_cells.resize(m_cells.size() + 4);
    m_cells[size_t(index)].leaf = false;
    m_cells[size_t(index)].children = first;
    for (int k = 0; k < 4; ++k)
        subdivide(first + k, gx + (k & 1) * half, gy + (k >> 1) * half, level + 1);
}

std::shared_ptr<DistanceField> FieldBuilder::run()
{
    if (!makeSegments())
        return nullptr;
    m_n = (1 << (m_maxLevel + 1)) + 1;
    if (m_maxLevel <= 9)
        m_grid.assign(size_t(m_n) * size_t(m_n), Sample{});
    m_rows.resize(size_t(m_n));
    m_rowDone.assign(size_t(m_n), 0);
    m_side.reserve(kSideStoreSize);
    m_cells.reserve(64);
    m_cells.emplace_back();
    subdivide(0, 0, 0, 0);

    uint64_t values = 0;
    for (const Cell& c : m_cells)
        if (c.leaf)
            values += payloadValues(c.type);
    const uint64_t total = DistanceField::kHeaderSize + 4 * uint64_t(m_cells.size()) + 2 * values;
    if (total >= kMaxRecordSize)
        return nullptr;
    auto field = std::make_shared<DistanceField>();
    std::vector<uint8_t>& b = field->m_bytes;
    b.assign(size_t(total), 0);
    put32(b, 0, DistanceField::kTag);
    put32(b, 4, uint32_t(total));
    put32(b, 8, DistanceField::kHeaderSize);
    put32(b, 12, uint32_t(m_cells.size()));
    put32(b, 16, m_outline.code);
    putReal(b, 20, m_frame.scale);
    putReal(b, 24, m_frame.emSize);
    putReal(b, 28, m_frame.xOffset);
    putReal(b, 32, m_frame.yOffset);
    putReal(b, 36, m_frame.scale * m_outline.xMin + m_frame.xOffset);
    putReal(b, 40, m_frame.scale * m_outline.yMin + m_frame.yOffset);
    putReal(b, 44, m_frame.scale * m_outline.xMax + m_frame.xOffset);
    putReal(b, 48, m_frame.scale * m_outline.yMax + m_frame.yOffset);
    const uint32_t mask = m_outline.zoneMask & 3;
    putReal(b, 52, mask & 1 ? zoneFloat(m_outline.zoneA & 0xffff) : 0.0f);
    putReal(b, 56, mask & 2 ? zoneFloat(m_outline.zoneA >> 16) : 0.0f);
    putReal(b, 60, mask & 1 ? zoneFloat(m_outline.zoneB & 0xffff) : 0.0f);
    putReal(b, 64, mask & 2 ? zoneFloat(m_outline.zoneB >> 16) : 0.0f);
    put32(b, 68, mask);

    // Cell words in pre-order: the root, then each interior cell's block of four as it is
    // reached; payloads after all cell words in the same order.
    size_t nextBlock = DistanceField::kHeaderSize + 4;
    size_t nextPayload = DistanceField::kHeaderSize + 4 * m_cells.size();
    auto put16 = [&](double v) {
        const uint16_t bits = uint16_t(int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0)));
        b[nextPayload] = uint8_t(bits);
        b[nextPayload + 1] = uint8_t(bits >> 8);
        nextPayload += 2;
    };
    auto write = [&](auto& self, int32_t index, size_t at) -> void {
        const Cell& c = m_cells[size_t(index)];
        if (c.leaf) {
            put32(b, at, uint32_t(c.type) << 24 | uint32_t(nextPayload));
            if (c.type == 1) {
                for (int i = 0; i < 9; ++i)
                    put16(c.samples[i] * 32768.0);
                return;
            }
            // Distances and the corner's position, then its two directions.
            const size_t n = payloadValues(c.type);
            for (size_t i = 0; i < n; ++i)
                put16(m_side[size_t(c.side) + i] * (i < 20 ? 32768.0 : 16384.0));
            return;
        }
        const size_t block = nextBlock;
        nextBlock += 16;
        put32(b, at, uint32_t(block));
        for (int k = 0; k < 4; ++k)
            self(self, c.children + k, block + 4 * size_t(k));
    };
    write(write, 0, DistanceField::kHeaderSize);
    return field;
}

FieldFrame DistanceField::frameOf(const GlyphShape& o)
{
    const double w = double(o.xMax) - o.xMin, h = double(o.yMax) - o.yMin;
    double s = std::max(w, h);
    if (!(s > 0))
        s = 1;
    const double S = 1.4 * s;
    FieldFrame f;
    f.scale = float(1.0 / S);
    f.xOffset = float(((S - w) / 2 - o.xMin) / S);
    f.yOffset = float(((S - h) / 2 - o.yMin) / S);
    f.emSize = float(double(o.emSize) / S);
    return f;
}

std::shared_ptr<DistanceField> DistanceField::build(const GlyphShape& outline, int32_t maxLevel, float tolerance,
                                                    float margin)
{
    maxLevel = std::clamp(maxLevel, 0, 15);
    if (maxLevel > 14)
        maxLevel = 15;
    if (outline.points.size() < 2)
        return nullptr;
    return FieldBuilder(outline, maxLevel, tolerance, margin).run();
}

uint32_t DistanceField::word(size_t offset) const
{
    if (offset + 4 > m_bytes.size())
        return 0;
    const uint8_t* p = m_bytes.data() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float DistanceField::real(size_t offset) const
{
    const uint32_t v = word(offset);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void DistanceField::box(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = real(36 + 4 * size_t(i));
}

int32_t DistanceField::depth() const
{
    int32_t deepest = 0;
    auto walk = [&](auto& self, uint32_t w, int32_t level) -> void {
        deepest = std::max(deepest, level);
        if (w >> 24 == 0)
            for (int k = 0; k < 4; ++k)
                self(self, word((w & 0xffffff) + 4 * size_t(k)), level + 1);
    };
    walk(walk, word(kHeaderSize), 0);
    return deepest;
}

float DistanceField::evaluate(float x, float y) const
{
    double x0 = 0, y0 = 0, size = 1;
    uint32_t w = word(kHeaderSize);
    for (int guard = 0; w >> 24 == 0 && guard < 24; ++guard) {
        size /= 2;
        const int hx = x >= x0 + size ? 1 : 0;
        const int hy = y >= y0 + size ? 1 : 0;
        x0 += hx * size;
        y0 += hy * size;
        w = word((w & 0xffffff) + 4 * size_t(hx + 2 * hy));
    }
    const size_t at = w & 0xffffff;
    const uint8_t type = uint8_t(w >> 24);
    if (type < 1 || type > 4 || at + 2 * payloadValues(type) > m_bytes.size())
        return -1.0f;
    double v[24];
    for (size_t i = 0; i < payloadValues(type); ++i)
        v[i] = double(int16_t(uint16_t(m_bytes[at + 2 * i] | m_bytes[at + 2 * i + 1] << 8))) /
               (i < 20 ? 32768.0 : 16384.0);
    const double u = (x - x0) / size, t = (y - y0) / size;
    if (type == 1)
        return float(biquadratic(v, u, t));
    const double none[2] = {0, 0};
    const bool corner = type >= 3;
    return float(specialValue(type, v, v + 9, corner ? v + 20 : none, corner ? v + 22 : none, u, t,
                              corner ? (x - v[18]) / size : 0, corner ? (y - v[19]) / size : 0, size));
}

// ---- Placing and rasterising ----------------------------------------------------------

GlyphPlacement placeGlyph(const DistanceField& field, const GlyphRenderParams& params)
{
    GlyphPlacement p;
    const FieldFrame f = field.frame();
    const double em = f.emSize;
    const double k = params.size;
    const double C = params.scaleX * k / em, E = params.scaleY * k / em;
    double h = C, g = E;
    double shiftX = 0, shiftY = 0;
    const bool fitted = params.angle == 0 && params.gridFit != 0;
    const bool subFit = params.gridFit == 2;
    // Fitted across to thirds of a pixel: for sub-pixel images and sub-pixel fitting.
    const bool thirds = fitted && (params.subpixel == 1 || subFit);
    const uint32_t mask = field.word(68);
    const double zoneX = field.real(52), zoneY = field.real(56), zoneW = field.real(60), zoneH = field.real(64);
    if (fitted && (mask & 1)) {
        const double I = em * zoneW * C;
        const double J = subFit && thirds ? std::trunc(3 * I + 0.5) / 3 : std::trunc(I + 0.5);
        if (J != 0 && I != 0)
            h = C * J / I;
    }
    if (fitted && (mask & 2)) {
        const double I = em * zoneH * E;
        const double J = std::trunc(I + 0.8);
        if (J != 0 && I != 0)
            g = E * J / I;
    }
    double d = params.x - f.xOffset * h, c = params.y - f.yOffset * g;
    auto phase = [](double q) {
        double shift = 0.495 - (q - std::floor(q));
        if (shift <= -0.5)
            shift += 1;
        else if (shift > 0.5)
            shift -= 1;
        return shift;
    };
    if (fitted && (mask & 1)) {
        double shift = phase(h * (em * zoneX + f.xOffset) + d);
        if (subFit && thirds) {
            if (shift < -1.0 / 6)
                shift += 1.0 / 3;
            else if (shift >= 1.0 / 6)
                shift -= 1.0 / 3;
        }
        d += shift;
        shiftX = shift;
    }
    if (fitted && (mask & 2)) {
        const double shift = phase(g * (em * zoneY + f.yOffset) + c);
        c += shift;
        shiftY = shift;
    }
    // The field's axes in device pixels.
    double ax = h, ay = 0, bx = 0, by = g;
    if (params.angle != 0) {
        const double sn = std::sin(params.angle), cs = std::cos(params.angle);
        ax = cs * C;
        ay = sn * C;
        bx = -sn * E;
        by = cs * E;
        d = params.x - (ax * f.xOffset + bx * f.yOffset);
        c = params.y - (ay * f.xOffset + by * f.yOffset);
    }
    const double cornersX[4] = {0, ax, bx, ax + bx}, cornersY[4] = {0, ay, by, ay + by};
    const double xmin = std::min(0.0, *std::min_element(cornersX, cornersX + 4));
    const double xmax = std::max(0.0, *std::max_element(cornersX, cornersX + 4));
    const double ymin = std::min(0.0, *std::min_element(cornersY, cornersY + 4));
    const double ymax = std::max(0.0, *std::max_element(cornersY, cornersY + 4));
    auto clampInt = [](double v) { return int32_t(std::clamp(v, -1.0e9, 1.0e9)); };
    // Images fitted by thirds reach a third further each way.
    p.left = clampInt(std::floor(d + xmin + (thirds ? 1.0 / 6 : 0.5)));
    p.width = xmax > xmin ? clampInt(std::round(xmax - xmin + (thirds ? 1.6666666 : 1))) : 0;
    p.bottom = clampInt(std::floor(c + ymin + 0.5));
    p.height = ymax > ymin ? clampInt(std::round(ymax - ymin + 1)) : 0;
    // Inverse of the axis matrix: device offsets to field units.
    const double det = ax * by - bx * ay;
    if (det == 0 || !std::isfinite(det)) {
        p.width = p.height = 0;
        return p;
    }
    const double ia = by / det, ib = -bx / det, ic = -ay / det, id = ax / det;
    p.colX = float(ia);
    p.colY = float(ic);
    p.rowX = float(ib);
    p.rowY = float(id);
    const double ox = p.left - d, oy = p.bottom - c;
    p.fx = float(ia * ox + ib * oy);
    p.fy = float(ic * ox + id * oy);
    const double toField = 2 / (h + g);
    p.inside = float(params.insideCutoff * toField);
    p.outside = float(params.outsideCutoff * toField);
    p.exponent = params.exponent;
    p.emX = float(C * em);
    p.emY = float(E * em);
    p.fittedX = float(h * em);
    p.fittedY = float(g * em);
    p.shiftX = float(shiftX);
    p.shiftY = float(shiftY);
    return p;
}

uint8_t coverageOf(const GlyphPlacement& p, float d)
{
    if (d <= p.outside)
        return 0;
    if (d >= p.inside)
        return 255;
    double e = (double(d) - p.outside) / (double(p.inside) - p.outside);
    if (p.exponent != 1)
        e = std::pow(e, double(p.exponent));
    return uint8_t(std::clamp(std::lround(e * 255), 0L, 255L));
}

void rasteriseGlyph(const DistanceField& field, const GlyphPlacement& p, GlyphImage& image)
{
    // Outside the outline's box grown by the outside cutoff nothing is covered.
    float box[4];
    field.box(box);
    const float grow = std::fabs(p.outside);
    const float x0 = std::clamp(box[0] - grow, 0.0f, 1.0f), y0 = std::clamp(box[1] - grow, 0.0f, 1.0f);
    const float x1 = std::clamp(box[2] + grow, 0.0f, 1.0f), y1 = std::clamp(box[3] + grow, 0.0f, 1.0f);
    auto covered = [&](float x, float y) -> uint32_t {
        return x < x0 || x > x1 || y < y0 || y > y1 ? 0 : coverageOf(p, field.evaluate(x, y));
    };
    if (!image.subpixel) {
        for (int32_t j = 0; j < image.height; ++j) {
            uint8_t* row = image.row(j);
            for (int32_t i = 0; i < image.width; ++i)
                row[i] = uint8_t(covered(p.fx + float(i) * p.colX + float(j) * p.rowX,
                                         p.fy + float(i) * p.colY + float(j) * p.rowY));
        }
        return;
    }
    // Three samples a pixel, a third of a column apart: red takes the left one, blue the
    // right one.
    const float thirdX = p.colX / 3, thirdY = p.colY / 3;
    const bool upright = p.rowX == 0 && p.colY == 0;
    for (int32_t j = 0; j < image.height; ++j) {
        uint32_t* row = image.wordRow(j);
        const float rowY = p.fy + float(j) * p.rowY;
        if (upright && (rowY < y0 || rowY > y1)) {
            // A row the outline does not reach: nothing, in runs of 256 pixels.
            std::fill(row, row + image.width, 0xff000000u);
            continue;
        }
        for (int32_t i = 0; i < image.width; ++i) {
            const float x = p.fx + float(i) * p.colX + float(j) * p.rowX;
            const float y = p.fy + float(i) * p.colY + float(j) * p.rowY;
            row[i] = covered(x - thirdX, y - thirdY) << 16 | covered(x, y) << 8 | covered(x + thirdX, y + thirdY);
        }
        // Each empty pixel tells how many empty pixels follow it (past the right edge
        // one more), so painting can step over them.
        uint32_t following = 1;
        for (int32_t i = image.width - 1; i >= 0; --i) {
            if (row[i] == 0) {
                row[i] = std::min<uint32_t>(following, 254) << 24;
                ++following;
            } else {
                following = 0;
            }
        }
    }
}

}  // namespace vx
