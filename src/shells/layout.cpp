/*
 * Computes the shells' resize geometry. nearestEven settles ties by its own floor-and-fraction
 * test, so results never depend on the floating-point rounding mode. Both placement functions pass
 * their divided widths through it.
 */
#include "shells/layout.h"

#include <cfenv>
#include <cmath>

namespace shells {

int nearestEven(double x) {
    // Round half to even independently of the floating-point environment's current mode.
    const double floor = std::floor(x);
    const double fraction = x - floor;
    double result = floor;
    if (fraction > 0.5) {
        result = floor + 1.0;
    } else if (fraction == 0.5) {
        // For -0.5 the floor is -1 and fmod(-1, 2) is -1, so the tie goes up to 0.
        result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    }
    return static_cast<int>(result);
}

std::vector<Placement> buttonPlacements(int outerWidth, int count) {
    std::vector<Placement> placements;
    // An empty result here keeps back() below from being called on an empty vector.
    if (count <= 0) return placements;
    const int v = nearestEven(static_cast<double>(outerWidth - 24) / count);
    placements.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) placements.push_back({3 + k * (v + 1), v});
    // For 806 and 9 buttons, V = nearest(782 / 9 = 86.89) = 87, so the last button is 80 wide.
    placements.back().width = v - 7;
    return placements;
}

Point picturePosition(int outerWidth, int outerHeight, int pictureWidth, int pictureHeight) {
    Point p;
    p.x = nearestEven(static_cast<double>(outerWidth - pictureWidth) / 2.0);
    if (p.x < 0) p.x = 0;
    p.y = nearestEven(static_cast<double>(outerHeight - pictureHeight) / 2.0) + 40;
    return p;
}

}  // namespace shells
