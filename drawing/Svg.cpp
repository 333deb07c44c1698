#include "drawing/Svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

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

// The world coordinate the raster draws at for w: w itself, or the world point of the
// pixel it saturates to where w maps beyond the int range. Nothing for NaN.
std::optional<double> Coordinate(float s, float o, double w) {
    const double p = PixelValue(s, o, w);
    const auto t = TruncatePixel(p);
    if (!t) return std::nullopt;
    if (p > -2147483648.0 && p < 2147483647.0) return w;
    return (static_cast<double>(*t) - static_cast<double>(o)) / static_cast<double>(s);
}

void AppendInt(std::string& out, std::int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void Put(std::string& out, double v) {
    if (std::isnan(v)) {  // whatever its sign bit
        out += "nan";
        return;
    }
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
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

std::string SvgRecorder::Footprint(char kind, const Paint& paint, std::initializer_list<int> pixels) {
    std::string f(1, kind);
    f += paint.fill ? 'f' : '-';
    AppendInt(f, static_cast<std::int32_t>(paint.fill.value_or(0)));
    f += paint.stroke ? 's' : '-';
    AppendInt(f, static_cast<std::int32_t>(paint.stroke.value_or(0)));
    AppendInt(f, paint.width);
    f += paint.square_caps ? 'q' : '-';
    for (const int p : pixels) AppendInt(f, p);
    return f;
}

void SvgRecorder::Add(Shape shape, const Paint& paint, std::initializer_list<double> values) {
    elements_.push_back(Element{shape, paint, values_.size(), values.size()});
    values_.insert(values_.end(), values);
    ++shown_;
}

void SvgRecorder::Place(std::string footprint) {
    const std::size_t newest = elements_.size() - 1;
    const auto [it, inserted] = footprints_.try_emplace(std::move(footprint), newest);
    if (inserted) return;
    elements_[it->second].shown = false;
    --shown_;
    it->second = newest;
}

void SvgRecorder::CloseLine() {
    if (!open_line_) return;
    open_line_ = false;
    Place(std::move(open_footprint_));
    open_footprint_.clear();
}

void SvgRecorder::Clear(const Repere& frame) {
    // The frame clears with the pane's brush style, always solid in this system; over a
    // clear brush it only outlines the pane in white, and the figures stay (that white
    // border is not written).
    if (frame.image != nullptr && frame.image->Brush.Style == bsClear) {
        CloseLine();
        return;
    }
    elements_.clear();
    values_.clear();
    shown_ = 0;
    footprints_.clear();
    open_line_ = false;
    open_footprint_.clear();
}

void SvgRecorder::Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
                      TBrushStyle style) {
    CloseLine();
    const auto m = UsableMapping(frame);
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
    // Keyed on the raster's paint, whichever shape the box becomes below.
    std::string footprint = Footprint('b', paint, {corners->x1, corners->y1, corners->x2, corners->y2});
    if (*x1 > *x0 && *y1 > *y0) {
        Add(Shape::Rect, paint, {*x0, *y0, *x1 - *x0, *y1 - *y0});
    } else {
        // An SVG rect of zero width is not rendered; the raster still covers one column (or
        // row), all of it outline, or fill when the pen is clear.
        Paint line;
        line.stroke = paint.stroke ? paint.stroke : paint.fill;
        line.width = paint.stroke ? paint.width : 1;
        line.square_caps = true;
        Add(Shape::Line, line, {*x0, *y0, *x1, *y1});
    }
    Place(std::move(footprint));
}

void SvgRecorder::Disk(const Repere& frame, double x, double y, TColor colour, double r) {
    CloseLine();
    const auto m = UsableMapping(frame);
    if (!m || std::isnan(r)) return;
    const auto wx = Coordinate(m->sx, m->ox, x), wy = Coordinate(m->sy, m->oy, y);
    if (!wx || !wy) return;
    const auto corners = DiskPixels(*m, x, y, r);  // the raster's
    if (!corners) return;
    // Corners in either order: a negative radius draws as its opposite.
    const double radius = std::min(std::fabs(r), HugeRadius);
    if (radius == 0) return;
    const TPen& pen = frame.image->Pen;
    Paint paint;
    double drawn = radius;
    if (frame.image->Brush.Style != bsClear) {
        // The outline has the fill's colour and lies inside the disk: the fill covers it.
        paint.fill = colour;
    } else if (pen.Style != psClear) {
        // A ring: the raster's outline lies inside, so the centred stroke moves half a width in.
        paint.stroke = colour;
        paint.width = std::max(1, pen.Width);
        drawn = radius - paint.width / 2.0;
        if (drawn <= 0) {
            paint = Paint{colour, std::nullopt, 1, false};
            drawn = radius;
        }
    } else {
        return;
    }
    Add(Shape::Ellipse, paint,
        {*wx, *wy, drawn / static_cast<double>(m->sx), drawn / std::fabs(static_cast<double>(m->sy))});
    Place(Footprint('d', paint, {corners->x1, corners->y1, corners->x2, corners->y2}));
}

void SvgRecorder::Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                          TPenStyle style, int width) {
    const auto m = UsableMapping(frame);
    std::optional<double> wx1, wy1;
    double ex = 0, ey = 0;
    if (m && style != psClear) {
        wx1 = Coordinate(m->sx, m->ox, x1);
        wy1 = Coordinate(m->sy, m->oy, y1);
        ex = PixelValue(m->sx, m->ox, x2);
        ey = PixelValue(m->sy, m->oy, y2);
    }
    if (!wx1 || !wy1 || !PassesFarPointGuard(ex, ey)) {
        CloseLine();
        return;
    }
    const int X2 = *TruncatePixel(ex), Y2 = *TruncatePixel(ey);
    Paint paint;
    paint.stroke = colour;
    paint.width = std::max(1, width);
    if (open_line_) {
        Element& last = elements_.back();
        const std::size_t end = last.first + last.count;
        if (last.paint == paint && values_[end - 2] == *wx1 && values_[end - 1] == *wy1) {
            values_.push_back(x2);
            values_.push_back(y2);
            last.count += 2;
            AppendInt(open_footprint_, X2);
            AppendInt(open_footprint_, Y2);
            return;
        }
        CloseLine();
    }
    Add(Shape::Line, paint, {*wx1, *wy1, x2, y2});
    open_line_ = true;
    open_footprint_ = Footprint('l', paint, {*TruncatePixel(PixelValue(m->sx, m->ox, x1)),
                                             *TruncatePixel(PixelValue(m->sy, m->oy, y1)), X2, Y2});
}

std::string SvgRecorder::Document(const Repere& frame) const {
    const int W = frame.image != nullptr ? frame.image->ClientWidth() : 0;
    const int H = frame.image != nullptr ? frame.image->ClientHeight() : 0;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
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

    const auto m = UsableMapping(frame);
    if (!m || shown_ == 0) return out + "</svg>\n";

    out += "<g transform=\"matrix(";
    Put(out, static_cast<double>(m->sx));
    out += " 0 0 ";
    Put(out, static_cast<double>(m->sy));
    out += ' ';
    Put(out, static_cast<double>(m->ox));
    out += ' ';
    Put(out, static_cast<double>(m->oy));
    out += ")\">\n";

    // A <line> has no inside to fill, so its paint needs no fill.
    auto put_paint = [&out](const Paint& p, bool fill) {
        if (fill) {
            out += " fill=\"";
            if (p.fill) PutColour(out, *p.fill);
            else out += "none";
            out += '"';
        }
        if (!p.stroke) return;
        out += " stroke=\"";
        PutColour(out, *p.stroke);
        out += '"';
        if (p.width != 1) {
            out += " stroke-width=\"";
            Put(out, p.width);
            out += '"';
        }
        if (p.square_caps) out += " stroke-linecap=\"square\"";
    };
    auto is_line = [](const Element& e) { return e.shape == Shape::Line && e.count == 4; };

    // The open line is placed only when closed; it replaces its earlier copy here too.
    const Element* replaced = nullptr;
    if (open_line_)
        if (const auto it = footprints_.find(open_footprint_); it != footprints_.end())
            replaced = &elements_[it->second];
    std::vector<const Element*> shown;
    shown.reserve(shown_);
    for (const Element& e : elements_)
        if (e.shown && &e != replaced) shown.push_back(&e);
    for (std::size_t i = 0; i < shown.size();) {
        // A run of one paint: its paint goes on a group, or on the element when it is alone.
        std::size_t end = i + 1;
        bool lines_only = is_line(*shown[i]);
        for (; end < shown.size() && shown[end]->paint == shown[i]->paint; ++end)
            lines_only = lines_only && is_line(*shown[end]);
        const bool grouped = end - i > 1;
        if (grouped) {
            out += "<g";
            put_paint(shown[i]->paint, !lines_only);
            out += ">\n";
        }
        for (; i < end; ++i) {
            const Element& e = *shown[i];
            const double* v = values_.data() + e.first;
            switch (e.shape) {
                case Shape::Rect:
                    out += "<rect";
                    PutAttribute(out, "x", v[0]);
                    PutAttribute(out, "y", v[1]);
                    PutAttribute(out, "width", v[2]);
                    PutAttribute(out, "height", v[3]);
                    break;
                case Shape::Ellipse:
                    out += "<ellipse";
                    PutAttribute(out, "cx", v[0]);
                    PutAttribute(out, "cy", v[1]);
                    PutAttribute(out, "rx", v[2]);
                    PutAttribute(out, "ry", v[3]);
                    break;
                case Shape::Line:
                    if (e.count == 4) {
                        out += "<line";
                        PutAttribute(out, "x1", v[0]);
                        PutAttribute(out, "y1", v[1]);
                        PutAttribute(out, "x2", v[2]);
                        PutAttribute(out, "y2", v[3]);
                    } else {
                        out += "<polyline points=\"";
                        for (std::size_t j = 0; j < e.count; j += 2) {
                            if (j > 0) out += ' ';
                            Put(out, v[j]);
                            out += ',';
                            Put(out, v[j + 1]);
                        }
                        out += '"';
                    }
                    break;
            }
            if (!grouped) put_paint(e.paint, !is_line(e));
            // Not inherited, so it cannot go on the group: pen widths are in pixels.
            if (e.paint.stroke) out += " vector-effect=\"non-scaling-stroke\"";
            out += "/>\n";
        }
        if (grouped) out += "</g>\n";
    }
    out += "</g>\n</svg>\n";
    return out;
}
