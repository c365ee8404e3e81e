#include "app/live/screen.h"

namespace app {

Rect Letterbox(int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return {};
    // Width-limited when the window is at least 4:3 tall, else height-limited.
    Rect r;
    if (static_cast<int64_t>(windowWidth) * 3 <= static_cast<int64_t>(windowHeight) * 4) {
        r.w = windowWidth;
        r.h = static_cast<int>(static_cast<int64_t>(windowWidth) * 3 / 4);
    } else {
        r.h = windowHeight;
        r.w = static_cast<int>(static_cast<int64_t>(windowHeight) * 4 / 3);
    }
    r.x = (windowWidth - r.w) / 2;
    r.y = (windowHeight - r.h) / 2;
    return r;
}

int PrescaleFactor(int source, int target) {
    if (source <= 0 || target <= source) return 1;
    return (target + source - 1) / source;
}

}  // namespace app
