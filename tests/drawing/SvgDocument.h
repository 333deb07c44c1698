#pragma once
// An SVG document read back with expat, an XML parser of its own, so that "parses" means
// well-formed to a real parser. Each element keeps its own attributes and the paint it
// inherits from its groups. Replay draws the figures back through a frame from the world
// coordinates they carry, the way the recorder says they stand for the frame's calls: if
// the replay paints the very pixels of the original pane, the file holds what the pane
// shows, in world coordinates.

#include <expat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/Repere.h"

struct SvgElement {
    std::string name;
    std::map<std::string, std::string> own;
    // The paint in force: own attributes over those of the enclosing groups.
    std::map<std::string, std::string> paint;
    std::string transform;  // the world-to-pixel data-transform of the enclosing groups
    int depth = 0;          // the root is 0

    bool Has(const std::string& a) const { return own.count(a) > 0; }
    std::string Own(const std::string& a) const {
        const auto it = own.find(a);
        return it == own.end() ? std::string() : it->second;
    }
    std::string Paint(const std::string& a) const {
        const auto it = paint.find(a);
        return it == paint.end() ? std::string() : it->second;
    }
    double Number(const std::string& a) const { return std::strtod(Own(a).c_str(), nullptr); }
    // The world value a geometry attribute was drawn from.
    double World(const std::string& a) const { return Number("data-" + a); }
};

struct SvgDocument {
    bool ok = false;
    std::string error;
    std::vector<SvgElement> elements;  // in document order, the root first

    // Elements of the name inside the figure group (the background rect is not one).
    std::size_t Figures(std::string_view name) const {
        std::size_t n = 0;
        for (const SvgElement& e : elements) n += e.name == name && !e.transform.empty();
        return n;
    }
    // Ellipses, and small disks written as paths of their rows of pixels.
    std::size_t Disks() const { return Figures("ellipse") + Figures("path"); }
    std::size_t AllFigures() const {
        return Figures("rect") + Disks() + Figures("line") + Figures("polyline");
    }
};

namespace svg_document_detail {

struct State {
    SvgDocument* doc;
    std::vector<std::size_t> open;  // indexes of the elements not yet closed
};

inline bool Inherited(const std::string& a) {
    return a == "fill" || a == "stroke" || a == "stroke-width" || a == "stroke-linecap";
}

inline void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& s = *static_cast<State*>(data);
    SvgElement e;
    e.name = name;
    e.depth = static_cast<int>(s.open.size());
    if (!s.open.empty()) {
        const SvgElement& parent = s.doc->elements[s.open.back()];
        e.paint = parent.paint;
        e.transform = parent.transform;
        if (parent.Has("data-transform"))
            e.transform += (e.transform.empty() ? "" : " ") + parent.Own("data-transform");
    }
    for (int i = 0; atts[i] != nullptr; i += 2) {
        e.own[atts[i]] = atts[i + 1];
        if (Inherited(atts[i])) e.paint[atts[i]] = atts[i + 1];
    }
    s.open.push_back(s.doc->elements.size());
    s.doc->elements.push_back(std::move(e));
}

inline void XMLCALL End(void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); }

}  // namespace svg_document_detail

inline SvgDocument ParseSvg(const std::string& text) {
    SvgDocument doc;
    svg_document_detail::State state{&doc, {}};
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &state);
    XML_SetElementHandler(p, svg_document_detail::Start, svg_document_detail::End);
    if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
        doc.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(p));
    } else if (doc.elements.empty() || doc.elements[0].name != "svg" ||
               doc.elements[0].Own("xmlns") != "http://www.w3.org/2000/svg") {
        doc.error = "the root is not an svg element in the SVG namespace";
    } else {
        doc.ok = true;
    }
    XML_ParserFree(p);
    return doc;
}

// The six numbers of "matrix(a b c d e f)"; nothing for another form.
inline std::optional<std::vector<double>> MatrixOf(const std::string& transform) {
    const std::string head = "matrix(";
    if (transform.rfind(head, 0) != 0 || transform.back() != ')') return std::nullopt;
    std::istringstream in(transform.substr(head.size(), transform.size() - head.size() - 1));
    std::vector<double> v;
    for (std::string word; in >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
    if (v.size() != 6) return std::nullopt;
    return v;
}

// #RRGGBB as 0x00BBGGRR; nothing for "none" or a malformed colour.
inline std::optional<TColor> ColourOf(const std::string& s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(s.c_str() + 1, &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

inline std::vector<double> PointsOf(const std::string& points) {
    std::vector<double> v;
    std::string s = points;
    for (char& c : s)
        if (c == ',') c = ' ';
    std::istringstream in(s);
    for (std::string word; in >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
    return v;
}

// Draws the figures of doc through frame, each as the frame call it stands for, from its
// world coordinates. Radii come back from world units through the frame's scale, rounded
// to a quarter pixel (the radii drawn are whole or quarter pixels), since r / sx * sx may
// miss r by a rounding. A rect or ellipse filled in its stroke's colour and with no stroke
// may stand for an outlined one that is all outline: its pixels are the same.
inline void Replay(const SvgDocument& doc, const Repere& frame) {
    const auto m = frame.Mapping();
    Pane& pane = *frame.image;
    for (const SvgElement& e : doc.elements) {
        if (e.transform.empty()) continue;
        const auto fill = ColourOf(e.Paint("fill"));
        const auto stroke = ColourOf(e.Paint("stroke"));
        const int width = e.Paint("stroke-width").empty() ? 1 : std::atoi(e.Paint("stroke-width").c_str());
        if (e.name == "rect") {
            box b(2);
            const double x = e.World("x"), y = e.World("y");
            b[1] = interval(x, x + e.World("width"));
            b[2] = interval(y, y + e.World("height"));
            pane.Pen.Style = stroke ? psSolid : psClear;
            pane.Pen.Width = width;
            frame.DrawBox(b, fill.value_or(clWhite), stroke.value_or(clWhite), fill ? bsSolid : bsClear);
            pane.Pen.Style = psSolid;
            pane.Pen.Width = 1;
        } else if (e.name == "ellipse" || e.name == "path") {
            const double r = std::round(e.World("rx") * static_cast<double>(m->sx) * 4) / 4;
            pane.Brush.Style = fill ? bsSolid : bsClear;
            pane.Pen.Style = psSolid;
            pane.Pen.Width = width;
            frame.DrawDisk(e.World("cx"), e.World("cy"), fill ? *fill : *stroke, r);
            pane.Brush.Style = bsSolid;
            pane.Pen.Width = 1;
        } else if (e.name == "line") {
            frame.DrawSegment(e.World("x1"), e.World("y1"), e.World("x2"), e.World("y2"), *stroke, psSolid, width);
        } else if (e.name == "polyline") {
            const std::vector<double> v = PointsOf(e.Own("data-points"));
            std::vector<double> xs, ys;
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                xs.push_back(v[i]);
                ys.push_back(v[i + 1]);
            }
            frame.DrawPolyline(xs, ys, *stroke, width);
        }
    }
}
