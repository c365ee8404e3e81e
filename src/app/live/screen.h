// Where the VGA's picture sits in a window of any size.
#pragma once

#include <cstdint>

namespace app {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 area of a w×h window, centred, the rest left black.
Rect Letterbox(int windowWidth, int windowHeight);

// The integer factor by which a picture of source pixels is first enlarged
// (nearest neighbour) before a smooth scale to target pixels: the smallest
// that reaches the target, so pixel edges stay sharp at any size.
int PrescaleFactor(int source, int target);

}  // namespace app
