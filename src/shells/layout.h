// The resize rule shared by the four shells: the background picture centred (40 pixels lower)
// and the buttons of the bar spread over the window's outer width.
#pragma once

#include <vector>

namespace shells {

// The whole number nearest to x; an exact half goes to the even neighbour.
int nearestEven(double x);

struct Placement {
    int left = 0;
    int width = 0;
};

// Left edges and widths of `count` buttons for a window `outerWidth` pixels wide:
// V = nearest((W - 24) / count); button k at 3 + k * (V + 1), width V; the last one V - 7.
std::vector<Placement> buttonPlacements(int outerWidth, int count);

struct Point {
    int x = 0;
    int y = 0;
};

// Top-left corner of the background picture: centred horizontally but never left of 0,
// centred vertically plus 40 with no lower limit.
Point picturePosition(int outerWidth, int outerHeight, int pictureWidth, int pictureHeight);

}  // namespace shells
