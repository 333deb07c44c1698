/*
 * Runs latitude and longitude through a PROJ pipeline of two steps, first to geocentric
 * coordinates, then to axes at the origin. SetOrigin builds the pipeline from text and ToPlane
 * runs it without checking that it exists, so a successful SetOrigin must come first.
 */
#include "testcase/LocalPlane.h"

#include <proj.h>

#include <charconv>
#include <cmath>
#include <limits>

// The pipeline was made in the context, so it is destroyed before it.
struct LocalPlane::Proj {
    PJ_CONTEXT* context = nullptr;
    PJ* pipeline = nullptr;
    ~Proj() {
        if (pipeline != nullptr) proj_destroy(pipeline);
        if (context != nullptr) proj_context_destroy(context);
    }
};

LocalPlane::LocalPlane() : proj_(std::make_unique<Proj>()) {}
LocalPlane::~LocalPlane() = default;

namespace {

// std::to_chars gives the fewest digits that read back as the same double, with a point whatever
// the locale; 24 characters hold the longest, so 32 suffice.
std::string Shortest(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::string LocalPlane::SetOrigin(double lat, double lon) {
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 360)
        return "the origin " + Shortest(lat) + ", " + Shortest(lon) + " is no latitude and longitude in degrees";
    // An origin refused above leaves the earlier pipeline in use; a failure from here on leaves
    // none.
    if (proj_->pipeline != nullptr) proj_destroy(proj_->pipeline), proj_->pipeline = nullptr;
    // A context of its own: readers on several threads share nothing, and no database or
    // grid is looked up for a pipeline of two conversions.
    if (proj_->context == nullptr) proj_->context = proj_context_create();
    if (proj_->context == nullptr) return "PROJ could not start";
    proj_log_level(proj_->context, PJ_LOG_NONE);
    const std::string definition =
        "+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 +lat_0=" +
        Shortest(lat) + " +lon_0=" + Shortest(lon) + " +h_0=0";
    proj_->pipeline = proj_create(proj_->context, definition.c_str());
    if (proj_->pipeline == nullptr)
        return std::string("PROJ cannot make the local plane: ") +
               proj_context_errno_string(proj_->context, proj_context_errno(proj_->context));
    return {};
}

bool LocalPlane::HasOrigin() const { return proj_->pipeline != nullptr; }

void LocalPlane::ToPlane(double lat, double lon, double& east, double& north) const {
    if (std::isnan(lat) || std::isnan(lon)) {
        east = north = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // The pipeline takes longitude first, both angles in radians, here at height 0.
    const PJ_COORD out = proj_trans(proj_->pipeline, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0));
    east = out.xyz.x;
    north = out.xyz.y;
    // PROJ marks a failed conversion with HUGE_VAL.
    if (out.xyz.x == HUGE_VAL) east = north = std::numeric_limits<double>::quiet_NaN();
}
