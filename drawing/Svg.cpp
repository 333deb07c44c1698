#include "drawing/Svg.h"

// Placeholder until the vector backend lands.
void SvgRecorder::Clear(const Repere&) {}
void SvgRecorder::Box(const Repere&, const interval&, const interval&, TColor, TColor, TBrushStyle) {}
void SvgRecorder::Disk(const Repere&, double, double, TColor, double) {}
void SvgRecorder::Segment(const Repere&, double, double, double, double, TColor, TPenStyle, int) {}
std::string SvgRecorder::Document(const Repere&) const { return {}; }
