#include "drawing/Svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// No element owns the pixel: the pane's own white, or a clear's border.
constexpr TColor NoOwner = 0xFFFFFFFF;

// Elements kept beyond twice those that show before the hidden ones are dropped: at least
// this many, and one for every eight pixels of the pane, since a compaction walks every
// pixel twice. More slack would save walks but touch more memory, and on a busy sweep the
// page faults of first touching it cost more than the walks.
constexpr std::size_t CompactionSlack = 4096;

// A document is handed on in parts of about this many bytes, not held whole.
constexpr std::size_t PartSize = 1 << 16;

// Disks up to this many pixels across are written as their rows of pixels.
constexpr double SmallDisk = 16;

// A radius beyond every pane: the raster's saturated corners cover the whole pane too.
constexpr double HugeRadius = 4294967296.0;

// The frame's mapping, where the raster can draw through it: not through a zero scale (a
// pane of no size) nor an overflowed one, which would also write "inf" into the file.
std::optional<PixelMapping> UsableMapping(const Repere& frame) {
    const auto m = frame.Mapping();
    if (!m) return std::nullopt;
    for (const float v : {m->sx, m->ox, m->sy, m->oy})
        if (!std::isfinite(v)) return std::nullopt;
    if (m->sx == 0 || m->sy == 0) return std::nullopt;
    return m;
}

// A pixel value the raster does not saturate.
bool InIntRange(double p) { return p > -2147483648.0 && p < 2147483647.0; }

// The world point of the pixel t, which a pixel value beyond the int range saturates to.
double SaturatedWorld(float s, float o, int t) {
    return (static_cast<double>(t) - static_cast<double>(o)) / static_cast<double>(s);
}

// The world coordinate the raster draws at for w: w itself, or the world point of the
// pixel it saturates to where w maps beyond the int range. Nothing for NaN.
std::optional<double> Coordinate(float s, float o, double w) {
    const double p = PixelValue(s, o, w);
    const auto t = TruncatePixel(p);
    if (!t) return std::nullopt;
    if (InIntRange(p)) return w;
    return SaturatedWorld(s, o, *t);
}

}  // namespace

// Most values written are pixel positions, whole or half: they are written here without
// the shortest-form search, digit for digit as it would write them (below 100000 that
// form is fixed notation: "-0", "12", "12.5").
char* PutShortest(char* at, double v) noexcept {
    if (v > -100000.0 && v < 100000.0) {
        const double twice = v * 2;  // exact
        const auto halves = static_cast<std::int64_t>(twice);
        if (static_cast<double>(halves) == twice) {
            const std::uint64_t u = static_cast<std::uint64_t>(halves < 0 ? -halves : halves);
            if (std::signbit(v)) *at++ = '-';
            at = std::to_chars(at, at + 8, u / 2).ptr;
            if ((u & 1) != 0) {
                *at++ = '.';
                *at++ = '5';
            }
            return at;
        }
    }
    return std::to_chars(at, at + 32, v).ptr;
}

namespace {

void Put(std::string& out, double v) {
    if (std::isnan(v)) {  // whatever its sign bit
        out += "nan";
        return;
    }
    char buf[32];
    out.append(buf, PutShortest(buf, v));
}

void Put(std::string& out, int v) {
    char buf[16];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// 0x00BBGGRR as #RRGGBB.
void PutColour(std::string& out, TColor c) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '#';
    for (const int shift : {0, 8, 16}) {
        const unsigned byte = (c >> shift) & 0xFFu;
        out += Hex[byte >> 4];
        out += Hex[byte & 0xFu];
    }
}

void PutAttribute(std::string& out, const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    Put(out, v);
    out += '"';
}

}  // namespace

void SvgRecorder::Add(Shape shape, const Paint& paint, std::initializer_list<double> values,
                      std::initializer_list<int> pixels) {
    Compact();
    elements_.push_back(Element{shape, paint, values_.size(), values.size()});
    values_.insert(values_.end(), values);
    pixels_.insert(pixels_.end(), pixels);
}

TAVREL_INLINE void SvgRecorder::SizeOwners(const Repere& frame) {
    const int W = frame.image->ClientWidth(), H = frame.image->ClientHeight();
    if (owners_.ClientWidth() != W || owners_.ClientHeight() != H) [[unlikely]]
        ResizeOwners(W, H);
}

void SvgRecorder::ResizeOwners(int W, int H) {
    owners_ = Pane(W, H);
    owners_.Brush.Color = owners_.Pen.Color = NoOwner;
    owners_.Rectangle(0, 0, W, H);
    next_compaction_ = std::max(next_compaction_, Slack());
}

void SvgRecorder::PaintOwnersLine(const Repere& frame, const Element& e, int x1, int y1, int x2, int y2) {
    SizeOwners(frame);
    owners_.Pen = TPen{static_cast<TColor>(&e - elements_.data()), psSolid, e.paint.width};
    owners_.MoveTo(x1, y1);
    owners_.LineTo(x2, y2);
}

void SvgRecorder::PaintOwners(const Repere& frame, const Element& e) {
    SizeOwners(frame);
    const auto id = static_cast<TColor>(&e - elements_.data());
    const int* p = pixels_.data() + e.first;
    owners_.Pen = TPen{id, e.paint.stroke ? psSolid : psClear, e.paint.width};
    owners_.Brush = TBrush{id, e.paint.fill ? bsSolid : bsClear};
    if (e.shape == Shape::Rect) owners_.Rectangle(p[0], p[1], p[2], p[3]);
    else owners_.Ellipse(p[0], p[1], p[2], p[3]);
}

std::vector<bool> SvgRecorder::Visible() const {
    std::vector<bool> visible(elements_.size(), false);
    for (const TColor id : owners_.Pixels())
        if (id < visible.size()) visible[id] = true;
    // The open line may grow onto the pane yet.
    if (open_line_) visible.back() = true;
    return visible;
}

TAVREL_INLINE const std::optional<PixelMapping>& SvgRecorder::Mapping(const Repere& frame) {
    const int W = frame.image != nullptr ? frame.image->ClientWidth() : 0;
    const int H = frame.image != nullptr ? frame.image->ClientHeight() : 0;
    if (mapped_ && SameBits(frame.xrange, mapped_x_) && SameBits(frame.yrange, mapped_y_) && W == mapped_w_ &&
        H == mapped_h_) [[likely]]
        return mapping_;
    return Remap(frame, W, H);
}

const std::optional<PixelMapping>& SvgRecorder::Remap(const Repere& frame, int W, int H) {
    mapping_ = UsableMapping(frame);
    mapped_ = true;
    mapped_x_ = frame.xrange;
    mapped_y_ = frame.yrange;
    mapped_w_ = W;
    mapped_h_ = H;
    return mapping_;
}

std::size_t SvgRecorder::Slack() const {
    const auto pixels =
        static_cast<std::size_t>(owners_.ClientWidth()) * static_cast<std::size_t>(owners_.ClientHeight());
    return std::max(CompactionSlack, pixels / 8);
}

void SvgRecorder::Compact() {
    if (elements_.size() < next_compaction_) return;
    const std::vector<bool> visible = Visible();
    // Old index to new, for the owners' pixels.
    std::vector<TColor> moved(elements_.size(), NoOwner);
    std::size_t kept = 0, at = 0;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (!visible[i]) continue;
        Element e = elements_[i];
        std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(e.first), e.count,
                    values_.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(e.first), e.count,
                    pixels_.begin() + static_cast<std::ptrdiff_t>(at));
        e.first = at;
        at += e.count;
        moved[i] = static_cast<TColor>(kept);
        elements_[kept++] = e;
    }
    elements_.resize(kept);
    values_.resize(at);
    pixels_.resize(at);
    owners_.Relabel([&moved](TColor id) { return id < moved.size() ? moved[id] : NoOwner; });
    next_compaction_ = 2 * kept + Slack();
}

void SvgRecorder::CloseLine() { open_line_ = false; }

void SvgRecorder::Clear(const Repere& frame) {
    // The frame clears with the pane's brush style, always solid in this system; over a
    // clear brush it only outlines the pane in white, and the figures stay (that white
    // border is not written).
    if (frame.image != nullptr && frame.image->Brush.Style == bsClear) {
        CloseLine();
        // That border hides what lies under it.
        owners_.Pen = TPen{NoOwner, psSolid, frame.image->Pen.Width};
        owners_.Brush.Style = bsClear;
        owners_.Rectangle(0, 0, owners_.ClientWidth(), owners_.ClientHeight());
        return;
    }
    elements_.clear();
    values_.clear();
    pixels_.clear();
    open_line_ = false;
    owners_ = Pane(0, 0);
    next_compaction_ = CompactionSlack;
}

void SvgRecorder::Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
                      TBrushStyle style) {
    CloseLine();
    const auto m = Mapping(frame);
    if (!m) return;
    auto x0 = Coordinate(m->sx, m->ox, x.inf), x1 = Coordinate(m->sx, m->ox, x.sup);
    auto y0 = Coordinate(m->sy, m->oy, y.inf), y1 = Coordinate(m->sy, m->oy, y.sup);
    if (!x0 || !x1 || !y0 || !y1) return;
    const auto corners = BoxPixels(*m, x, y);  // the raster's
    if (!corners) return;
    // The raster takes the corners in either order.
    if (*x1 < *x0) std::swap(x0, x1);
    if (*y1 < *y0) std::swap(y0, y1);
    const TPen& p = frame.image->Pen;
    Paint paint;
    if (style != bsClear) paint.fill = fill;
    if (p.Style != psClear) {
        paint.stroke = pen;
        paint.width = std::max(1, p.Width);
    }
    if (!paint.fill && !paint.stroke) return;
    if (corners->x1 == corners->x2 || corners->y1 == corners->y2) return;  // covers no pixel
    Add(Shape::Rect, paint, {*x0, *y0, *x1 - *x0, *y1 - *y0}, {corners->x1, corners->y1, corners->x2, corners->y2});
    PaintOwners(frame, elements_.back());
}

void SvgRecorder::Disk(const Repere& frame, double x, double y, TColor colour, double r) {
    CloseLine();
    const auto m = Mapping(frame);
    if (!m || std::isnan(r)) return;
    const auto wx = Coordinate(m->sx, m->ox, x), wy = Coordinate(m->sy, m->oy, y);
    if (!wx || !wy) return;
    const auto corners = DiskPixels(*m, x, y, r);  // the raster's
    if (!corners) return;
    // Corners in either order: a negative radius draws as its opposite.
    const double radius = std::min(std::fabs(r), HugeRadius);
    if (radius == 0) return;
    if (corners->x1 == corners->x2 || corners->y1 == corners->y2) return;  // covers no pixel
    const TPen& pen = frame.image->Pen;
    Paint paint;
    if (frame.image->Brush.Style != bsClear) {
        // The outline has the fill's colour and lies inside the disk: the fill covers it.
        paint.fill = colour;
    } else if (pen.Style != psClear) {
        paint.stroke = colour;  // a ring
        paint.width = std::max(1, pen.Width);
    } else {
        return;
    }
    Add(Shape::Ellipse, paint,
        {*wx, *wy, radius / static_cast<double>(m->sx), radius / std::fabs(static_cast<double>(m->sy))},
        {corners->x1, corners->y1, corners->x2, corners->y2});
    PaintOwners(frame, elements_.back());
}

void SvgRecorder::Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                          TPenStyle style, int width) {
    // The estimated boats' pane hears hundreds of segments a step: each pixel value is
    // formed once, and the first point's world value comes from it as Coordinate does.
    const std::optional<PixelMapping>& m = Mapping(frame);
    if (!m || style == psClear) {
        CloseLine();
        return;
    }
    const double p1x = PixelValue(m->sx, m->ox, x1), p1y = PixelValue(m->sy, m->oy, y1);
    const double ex = PixelValue(m->sx, m->ox, x2), ey = PixelValue(m->sy, m->oy, y2);
    if (std::isnan(p1x) || std::isnan(p1y) || !PassesFarPointGuard(ex, ey)) {
        CloseLine();
        return;
    }
    // The guard leaves the end well inside the int range, where truncation is the cast.
    const int X2 = static_cast<int>(ex), Y2 = static_cast<int>(ey);
    const int X1 = *TruncatePixel(p1x), Y1 = *TruncatePixel(p1y);
    if (X1 == X2 && Y1 == Y2) {  // a line to where it starts paints nothing
        CloseLine();
        return;
    }
    const double wx1 = InIntRange(p1x) ? x1 : SaturatedWorld(m->sx, m->ox, X1);
    const double wy1 = InIntRange(p1y) ? y1 : SaturatedWorld(m->sy, m->oy, Y1);
    Paint paint;
    paint.stroke = colour;
    paint.width = std::max(1, width);
    if (open_line_) {
        Element& last = elements_.back();
        const std::size_t end = last.first + last.count;
        if (last.paint == paint && values_[end - 2] == wx1 && values_[end - 1] == wy1) {
            values_.push_back(x2);
            values_.push_back(y2);
            pixels_.push_back(X2);
            pixels_.push_back(Y2);
            last.count += 2;
            // From where the line's pixels got to, as the owners' segments meet.
            PaintOwnersLine(frame, last, pixels_[end - 2], pixels_[end - 1], X2, Y2);
            return;
        }
        CloseLine();
    }
    Compact();
    elements_.push_back(Element{Shape::Line, paint, values_.size(), 4});
    for (const double v : {wx1, wy1, x2, y2}) values_.push_back(v);
    for (const int v : {X1, Y1, X2, Y2}) pixels_.push_back(v);
    PaintOwnersLine(frame, elements_.back(), X1, Y1, X2, Y2);
    open_line_ = true;
}

std::string SvgRecorder::Document(const Repere& frame) const {
    std::string text;
    Write(frame, [&text](std::string_view part) { text += part; });
    return text;
}

namespace {

// The document's start, up to its white background, for a pane of W x H pixels.
void PutDocumentStart(std::string& out, int W, int H) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    Put(out, W);
    out += "\" height=\"";
    Put(out, H);
    out += "\" viewBox=\"0 0 ";
    Put(out, W);
    out += ' ';
    Put(out, H);
    out += "\">\n<rect width=\"";
    Put(out, W);
    out += "\" height=\"";
    Put(out, H);
    out += "\" fill=\"#FFFFFF\"/>\n";
}

// The figures' group opens with the frame's mapping, world to pixels.
void PutGroupStart(std::string& out, const PixelMapping& m) {
    out += "<g data-transform=\"matrix(";
    Put(out, static_cast<double>(m.sx));
    out += " 0 0 ";
    Put(out, static_cast<double>(m.sy));
    out += ' ';
    Put(out, static_cast<double>(m.ox));
    out += ' ';
    Put(out, static_cast<double>(m.oy));
    out += ")\">\n";
}

// A colour attribute; nothing is "none".
void PutPaintAttribute(std::string& out, const char* name, std::optional<TColor> c) {
    out += ' ';
    out += name;
    out += "=\"";
    if (c) PutColour(out, *c);
    else out += "none";
    out += '"';
}

// A world value a figure was drawn from, as data-name.
void PutWorldAttribute(std::string& out, const char* name, double v) {
    out += " data-";
    out += name;
    out += "=\"";
    Put(out, v);
    out += '"';
}

// The area a rect or an ellipse covers, from the raster's corners p: columns l .. r-1,
// rows t .. b-1.
struct Area {
    double l, t, r, b;
    explicit Area(const int* p) noexcept
        : l(std::min(p[0], p[2])), t(std::min(p[1], p[3])), r(std::max(p[0], p[2])), b(std::max(p[1], p[3])) {}
};

// How an area's outline is written. The raster's outline lies inside the area: the stroke
// is centred half a pen width in. An area no wider than two pens is all outline, written
// as a fill of the pen's colour.
struct Outline {
    bool stroked, solid;
    double in;
    Outline(const Area& a, bool stroked, double w) noexcept
        : stroked(stroked),
          solid(stroked && (a.r - a.l <= 2 * w || a.b - a.t <= 2 * w)),
          in(stroked && !solid ? w / 2 : 0) {}
};

// A small disk is a few rows of pixels that an ellipse only rounds off: written as those
// rows, from the raster's own rule.
void PutSmallDiskPath(std::string& out, const Area& a) {
    Pane dot(static_cast<int>(a.r - a.l), static_cast<int>(a.b - a.t));
    dot.Brush.Color = dot.Pen.Color = clBlack;
    dot.Ellipse(0, 0, dot.ClientWidth(), dot.ClientHeight());
    out += "<path d=\"";
    for (int y = 0; y < dot.ClientHeight(); ++y)
        for (int x = 0; x < dot.ClientWidth();) {
            if (dot.PixelAt(x, y) != clBlack) {
                ++x;
                continue;
            }
            int end = x;
            while (end < dot.ClientWidth() && dot.PixelAt(end, y) == clBlack) ++end;
            out += 'M';
            Put(out, a.l + x);
            out += ',';
            Put(out, a.t + y);
            out += 'h';
            Put(out, end - x);
            out += "v1h";
            Put(out, x - end);
            out += 'z';
            x = end;
        }
    out += '"';
}

// The four world values of a rect or an ellipse, under the names given.
void PutWorldAttributes(std::string& out, const char* const (&names)[4], const double* v) {
    for (int i = 0; i < 4; ++i) PutWorldAttribute(out, names[i], v[i]);
}

// The paint of an area: fill, then the stroke if it has one.
void PutAreaPaint(std::string& out, std::optional<TColor> fill, std::optional<TColor> stroke, double w,
                  const Outline& outline) {
    if (outline.solid) {
        PutPaintAttribute(out, "fill", stroke);
        return;
    }
    PutPaintAttribute(out, "fill", fill);
    if (outline.stroked) {
        PutPaintAttribute(out, "stroke", stroke);
        PutAttribute(out, "stroke-width", w);
    }
}

}  // namespace

void SvgRecorder::WriteRect(std::string& out, const Element& e) const {
    const Area a(pixels_.data() + e.first);
    const Outline outline(a, e.paint.stroke.has_value(), e.paint.width);
    out += "<rect";
    PutAttribute(out, "x", a.l + outline.in);
    PutAttribute(out, "y", a.t + outline.in);
    PutAttribute(out, "width", a.r - a.l - 2 * outline.in);
    PutAttribute(out, "height", a.b - a.t - 2 * outline.in);
    PutAreaPaint(out, e.paint.fill, e.paint.stroke, e.paint.width, outline);
    PutWorldAttributes(out, {"x", "y", "width", "height"}, values_.data() + e.first);
}

void SvgRecorder::WriteEllipse(std::string& out, const Element& e) const {
    const Area a(pixels_.data() + e.first);
    const Outline outline(a, e.paint.stroke.has_value(), e.paint.width);
    if (!outline.stroked && a.r - a.l <= SmallDisk && a.b - a.t <= SmallDisk) {
        PutSmallDiskPath(out, a);
    } else {
        out += "<ellipse";
        PutAttribute(out, "cx", (a.l + a.r) / 2);
        PutAttribute(out, "cy", (a.t + a.b) / 2);
        PutAttribute(out, "rx", (a.r - a.l) / 2 - outline.in);
        PutAttribute(out, "ry", (a.b - a.t) / 2 - outline.in);
    }
    PutAreaPaint(out, e.paint.fill, e.paint.stroke, e.paint.width, outline);
    PutWorldAttributes(out, {"cx", "cy", "rx", "ry"}, values_.data() + e.first);
}

void SvgRecorder::WriteLine(std::string& out, const Element& e) const {
    const double* v = values_.data() + e.first;
    const int* p = pixels_.data() + e.first;
    const double w = e.paint.width;
    // Through the centres of the pen's squares at the line's pixels, from the first to the
    // last (the end point itself is left out), with square caps: the square of a pen of
    // width w spans w/2 pixels before a pixel and the rest after.
    const double c = e.paint.width % 2 == 0 ? 0 : 0.5;
    std::vector<TPoint> points;
    for (std::size_t j = 0; j < e.count; j += 2) points.push_back({p[j], p[j + 1]});
    points.back() = LineLastPixel(points[points.size() - 2], points.back());
    bool dot = true;
    for (const TPoint& q : points) dot = dot && q.X == points[0].X && q.Y == points[0].Y;
    if (dot) {
        // One pixel: renderers differ on the caps of a line of no length, so the pen's
        // square is a line across it, as long as it is wide.
        out += "<line";
        PutAttribute(out, "x1", points[0].X + c - w / 2);
        PutAttribute(out, "y1", points[0].Y + c);
        PutAttribute(out, "x2", points[0].X + c + w / 2);
        PutAttribute(out, "y2", points[0].Y + c);
    } else if (points.size() == 2) {
        out += "<line";
        PutAttribute(out, "x1", points[0].X + c);
        PutAttribute(out, "y1", points[0].Y + c);
        PutAttribute(out, "x2", points[1].X + c);
        PutAttribute(out, "y2", points[1].Y + c);
    } else {
        out += "<polyline points=\"";
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (j > 0) out += ' ';
            Put(out, points[j].X + c);
            out += ',';
            Put(out, points[j].Y + c);
        }
        out += "\" fill=\"none\"";
    }
    PutPaintAttribute(out, "stroke", e.paint.stroke);
    PutAttribute(out, "stroke-width", w);
    if (!dot) out += " stroke-linecap=\"square\"";
    if (e.count == 4) {
        PutWorldAttributes(out, {"x1", "y1", "x2", "y2"}, v);
        return;
    }
    out += " data-points=\"";
    for (std::size_t j = 0; j < e.count; j += 2) {
        if (j > 0) out += ' ';
        Put(out, v[j]);
        out += ',';
        Put(out, v[j + 1]);
    }
    out += '"';
}

void SvgRecorder::Write(const Repere& frame, const std::function<void(std::string_view)>& sink) const {
    const int W = frame.image != nullptr ? frame.image->ClientWidth() : 0;
    const int H = frame.image != nullptr ? frame.image->ClientHeight() : 0;
    std::string out;
    out.reserve(2 * PartSize);
    PutDocumentStart(out, W, H);
    const auto m = UsableMapping(frame);
    const std::vector<bool> visible = Visible();
    if (!m || std::find(visible.begin(), visible.end(), true) == visible.end()) {
        out += "</svg>\n";
        sink(out);
        return;
    }
    PutGroupStart(out, *m);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (!visible[i]) continue;
        const Element& e = elements_[i];
        switch (e.shape) {
            case Shape::Rect: WriteRect(out, e); break;
            case Shape::Ellipse: WriteEllipse(out, e); break;
            case Shape::Line: WriteLine(out, e); break;
        }
        out += "/>\n";
        if (out.size() >= PartSize) {
            sink(out);
            out.clear();
        }
    }
    out += "</g>\n</svg>\n";
    sink(out);
}

bool SvgRecorder::Empty() const {
    const std::vector<bool> visible = Visible();
    return std::find(visible.begin(), visible.end(), true) == visible.end();
}
