#pragma once
// Latitude and longitude (degrees, WGS 84, on the ellipsoid) to east and north metres in
// the plane tangent to the ellipsoid at an origin, through PROJ: the point's geocentric
// position relative to the origin's, along the origin's east and north (PROJ's
// "topocentric" conversion). Over a run of a few kilometres the plane departs from the
// ellipsoid's surface by less than a metre, and a horizontal distance d from the origin
// comes out short by about d^3 / (2 R^2): 1e-5 m at 1 km, 1 cm at 10 km.

#include <memory>
#include <string>

class LocalPlane {
public:
    LocalPlane();
    ~LocalPlane();
    LocalPlane(const LocalPlane&) = delete;
    LocalPlane& operator=(const LocalPlane&) = delete;

    // Sets the origin; returns why PROJ cannot make the conversion ("" when it can).
    std::string SetOrigin(double lat, double lon);
    bool HasOrigin() const;

    // The origin must be set. NaN in, NaN out.
    void ToPlane(double lat, double lon, double& east, double& north) const;

private:
    struct Proj;
    std::unique_ptr<Proj> proj_;
};
