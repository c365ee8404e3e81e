// make_frames OUTDIR: writes the demo's eight frame files, our own 1-bit
// artwork drawn in code. A frame is 320x200 pixels, 40 bytes per row, bit 0
// the leftmost pixel of its byte, a set bit white. The output depends on
// nothing but this file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int height = 200;
// 320 * 200 / 8 gives 8000. Pack uses a literal 40 for the bytes in a row, so a change of width
// has to be made there too.
constexpr size_t frameBytes = width * height / 8;
constexpr double pi = std::numbers::pi;

// A fixed generator, so that every build draws the same pictures.
class Rng {
public:
    // The start value must not be zero: shifting and xoring zero gives zero again, and Next would
    // return 0 for ever.
    explicit Rng(uint32_t start) : state_(start) {}
    uint32_t Next() {
        // The order and sizes of these three shifts fix the whole sequence. Changing one alters
        // every picture that draws on Rng.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // In [0, 1).
    double Unit() { return (Next() >> 8) / 16777216.0; }
    // Gives 0 to n - 1. The remainder is taken unsigned so that it can't come out negative, and n
    // must be above zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state_;
};

// 5x7 glyphs, one string of 35 cells per character, '#' set.
struct Glyph {
    char ch;
    // The cell in column gx of row gy is at index gy * 5 + gx, so the second row starts at index
    // 5.
    std::string_view rows;
};
constexpr Glyph font[] = {
    {'A', ".###.#...##...#######...##...##...#"},
    {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."},
    {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"},
    {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"},
    {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."},
    {'J', "..###...#....#....#....#.#..#..##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"},
    {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"},
    {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."},
    {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"},
    {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."},
    {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."},
    {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."},
    {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."},
    {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."},
    {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"},
    {'3', "#####...#...#.....#.....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."},
    {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."},
    {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."},
    {'9', ".###.#...##...#.####....#...#..##.."},
    {'!', "..#....#....#....#....#.........#.."},
    {'.', "..........................##...##.."},
    {',', "....................##....#...#...."},
    {'-', "...............#####..............."},
    {'?', ".###.#...#....#...#...#.........#.."},
    {'\'', "..#....#...#......................."},
    {':', "......##...##.........##...##......"},
    {' ', "..................................."},
};
// Text indexes rows up to 34 without a bounds check, so a string of the wrong length has to stop
// the build here.
static_assert(std::ranges::all_of(font, [](const Glyph& g) { return g.rows.size() == 35; }));

// Looks the character up by linear search and returns a reference into the constant table, so it
// stays valid. Characters without an entry, lower-case letters among them, throw, and main turns
// that into exit code 1.
const Glyph& GlyphOf(char ch) {
    for (const Glyph& g : font) {
        if (g.ch == ch) {
            return g;
        }
    }
    throw std::invalid_argument(std::string("no glyph for ") + ch);
}

// 4x4 ordered dither thresholds, for shades of grey in black and white.
constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

class Canvas {
public:
    Canvas() : pixels_(width * height, false) {}

    // Pixels off the canvas read as black. The bounds tests come first, so the index is never
    // formed from a bad coordinate.
    bool Get(int x, int y) const {
        return x >= 0 && x < width && y >= 0 && y < height && pixels_[y * width + x];
    }
    // Points off the canvas are dropped. The drawing methods all go through here and do no
    // clipping of their own, which lets the scroller text start at a negative x and rays run past
    // the edges.
    void Set(int x, int y, bool on = true) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            pixels_[y * width + x] = on;
        }
    }
    // A grey level 0..16 (of 16) as an ordered dither.
    void Shade(int x, int y, int level) { Set(x, y, level > bayer[y & 3][x & 3]); }

    void Line(double x0, double y0, double x1, double y1, bool on = true) {
        // One more step than the longer span keeps each move below one pixel on both axes, so the
        // line has no gaps. It also keeps steps at 1 or more, so a line of zero length doesn't
        // divide by zero. From (0,0) to (10,4) there are 11 steps and 12 points.
        const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            Set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
                static_cast<int>(std::lround(y0 + (y1 - y0) * t)), on);
        }
    }
    // Both corners are included, so equal y values draw one row. If an end lies before its start,
    // nothing is drawn.
    void Rect(int x0, int y0, int x1, int y1, bool on = true) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                Set(x, y, on);
            }
        }
    }
    void Circle(double cx, double cy, double r, int thickness = 1) {
        for (int y = static_cast<int>(cy - r - thickness); y <= cy + r + thickness; ++y) {
            for (int x = static_cast<int>(cx - r - thickness); x <= cx + r + thickness; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                // The ring reaches slightly further outward than inward: radius 83 with thickness
                // 2 covers distances from 82 up to, but not including, 84.5.
                if (d >= r - thickness / 2.0 && d < r + (thickness + 1) / 2.0) {
                    Set(x, y);
                }
            }
        }
    }
    // With 'on' false this erases, which GlobeFrame uses to clear the stars behind the globe.
    void Disc(double cx, double cy, double r, bool on = true) {
        for (int y = static_cast<int>(cy - r); y <= cy + r; ++y) {
            for (int x = static_cast<int>(cx - r); x <= cx + r; ++x) {
                if (std::hypot(x - cx, y - cy) <= r) {
                    Set(x, y, on);
                }
            }
        }
    }
    // Text in the 5x7 font, each cell scale x scale pixels, one cell between
    // characters. rowShift offsets each text column vertically (a wave).
    void Text(std::string_view text, int x, int y, int scale, bool on = true,
              const std::function<int(int)>& rowShift = nullptr) {
        for (char ch : text) {
            const Glyph& g = GlyphOf(ch);
            for (int gy = 0; gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    // Empty cells are skipped rather than painted, so whatever lies behind the
                    // text shows through.
                    if (g.rows[gy * 5 + gx] != '#') {
                        continue;
                    }
                    for (int sy = 0; sy < scale; ++sy) {
                        for (int sx = 0; sx < scale; ++sx) {
                            const int px = x + gx * scale + sx;
                            // The shift is looked up by canvas column, not by character, so a wave
                            // bends the inside of a large letter as well. An empty function counts
                            // as false and gives no shift.
                            const int shift = rowShift ? rowShift(px) : 0;
                            Set(px, y + gy * scale + sy + shift, on);
                        }
                    }
                }
            }
            // Five cells of glyph and one of gap.
            x += 6 * scale;
        }
    }
    static int TextWidth(std::string_view text, int scale) {
        // The gap after the last character is taken off again: "RETRACE" at scale 6 is 7 * 36 - 6
        // = 246 pixels, which CentredText places at x = 37.
        return static_cast<int>(text.size()) * 6 * scale - scale;
    }
    void CentredText(std::string_view text, int y, int scale, bool on = true) {
        Text(text, (width - TextWidth(text, scale)) / 2, y, scale, on);
    }
    // This canvas drawn over 'picture' with a two-pixel black outline around
    // its white pixels, so that text stays readable over a pattern.
    Canvas DrawnOver(const Canvas& picture) const {
        // Works on a copy, so neither source canvas changes.
        Canvas out = picture;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (Get(x, y)) {
                    for (int dy = -2; dy <= 2; ++dy) {
                        for (int dx = -2; dx <= 2; ++dx) {
                            out.Set(x + dx, y + dy, false);
                        }
                    }
                }
            }
        }
        // The white pixels need a second pass. In a single pass, the black block around a later
        // pixel would wipe out neighbours that had already been drawn.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (Get(x, y)) {
                    out.Set(x, y);
                }
            }
        }
        return out;
    }

    // 8000 bytes: 40 per row, bit 0 the leftmost pixel, set bit white.
    std::vector<uint8_t> Pack() const {
        std::vector<uint8_t> out(frameBytes, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (pixels_[y * width + x]) {
                    // Pixel (10, 1) goes to byte 1 * 40 + 1 = 41 as bit 2, value 0x04. Bits are
                    // or-ed in, so the buffer has to start as zeros.
                    out[y * 40 + x / 8] |= static_cast<uint8_t>(1u << (x % 8));
                }
            }
        }
        return out;
    }

private:
    // Row by row from the top left, at index y * width + x.
    std::vector<bool> pixels_;
};

// --- START.DAT: four two-frame loops, shown in pairs --------------------

// The title with a marching dashed border.
Canvas TitleFrame(int phase) {
    Canvas c;
    // i walks the 1040 border positions clockwise: top, right side, bottom, left side.
    for (int i = 0; i < 2 * (width + height); ++i) {
        // Dashes are six positions long with gaps of six. Phase 0 draws 0 to 5 and phase 1 draws 6
        // to 11, so the two frames swap dashes and gaps.
        if (((i / 6) + phase) % 2 != 0) {
            continue;
        }
        int x, y;
        if (i < width) {
            x = i, y = 0;
        } else if (i < width + height) {
            x = width - 1, y = i - width;
        } else if (i < 2 * width + height) {
            // The bottom edge runs right to left: i = 520 gives x = 319 and i = 839 gives x = 0.
            // The left side then climbs from y = 199 to 0 in the same way.
            x = 2 * width + height - 1 - i, y = height - 1;
        } else {
            x = 0, y = 2 * (width + height) - 1 - i;
        }
        // Thickens the border to four pixels, inward from whichever edge the point lies on. A
        // corner point moves along both axes.
        for (int t = 0; t < 4; ++t) {
            c.Set(std::clamp(x + (x == 0 ? t : x == width - 1 ? -t : 0), 0, width - 1),
                  std::clamp(y + (y == 0 ? t : y == height - 1 ? -t : 0), 0, height - 1));
        }
    }
    c.CentredText("RETRACE", 60, 6);
    // Underline that grows from the middle, and a blinking subtitle.
    const int half = phase == 0 ? 60 : 126;
    // The line covers x = 100 to 220 in phase 0 and 34 to 286 in phase 1.
    c.Rect(width / 2 - half, 110, width / 2 + half, 112);
    if (phase == 1) {
        c.CentredText("PRESENTS", 130, 2);
    }
    c.CentredText("1 BIT - 4 VOICES", 170, 1);
    return c;
}

// Rings spreading from the centre, half a ring apart in the two frames.
Canvas RingsFrame(int phase) {
    Canvas c;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - width / 2.0, (y - height / 2.0) * 1.2);
            // Bands are 16 wide, even ones white. Phase 1 adds 8, so a distance of 10 moves from
            // band 0 to band 1 and turns from white to black.
            const int band = static_cast<int>((d + phase * 8) / 16);
            if (band % 2 == 0) {
                c.Set(x, y);
            }
        }
    }
    c.Disc(width / 2.0, height / 2.0, 10, phase == 0);
    return c;
}

// A tunnel of nested squares, twisted one way and then the other.
Canvas TwistFrame(int phase) {
    Canvas c;
    const double twist = phase == 0 ? 0.09 : -0.09;
    for (int k = 1; k <= 14; ++k) {
        // The radius grows faster than k, from about 7.6 to about 288, so the outermost squares
        // leave the canvas and are clipped.
        const double r = 7.0 * k * std::pow(1.08, k);
        // Each square is turned by one more 'twist' than the one inside it. The pi / 4 puts the
        // corners of an untwisted square on the diagonals.
        const double a = k * twist + pi / 4;
        std::array<double, 8> p{};
        for (int v = 0; v < 4; ++v) {
            // p holds the corners as x, y pairs: corner v is at 2v and 2v + 1. The 1.2 widens the
            // figure horizontally only.
            p[2 * v] = width / 2.0 + r * std::cos(a + v * pi / 2) * 1.2;
            p[2 * v + 1] = height / 2.0 + r * std::sin(a + v * pi / 2);
        }
        for (int v = 0; v < 4; ++v) {
            // Wraps from corner 3 to corner 0 to close the square.
            const int w = (v + 1) % 4;
            for (int t = -1; t <= 1; ++t) {
                c.Line(p[2 * v] + t, p[2 * v + 1], p[2 * w] + t, p[2 * w + 1]);
            }
        }
    }
    return c;
}

// A chequered floor running toward a striped sun.
Canvas FloorFrame(int phase) {
    Canvas c;
    const int horizon = 110;
    // Sun with gaps that widen toward the horizon.
    for (int y = 20; y < horizon; ++y) {
        // Applies only to the last 39 rows above the horizon. The number of dark rows in each
        // eight rises from 2 near y = 71 to 5 just above the horizon.
        const int gap = (horizon - y) < 40 ? (y % 8 < (8 - (horizon - y) / 6) / 2 + 1) : 0;
        for (int x = 100; x < 220; ++x) {
            if (std::hypot(x - 160.0, y - 88.0) < 56 && !gap) {
                c.Set(x, y);
            }
        }
    }
    c.Rect(0, horizon, width - 1, horizon);
    for (int y = horizon + 1; y < height; ++y) {
        // The 4 keeps the divisor well away from zero: z falls from 160 on the first row to about
        // 8.6 on the last.
        const double z = 800.0 / (y - horizon + 4);  // distance of this row
        // True for rows 111 to 125; at row 126 z is exactly 40 and the tiles begin.
        if (z > 40) {
            // Too far for single tiles: a grey that fades into the horizon.
            for (int x = 0; x < width; ++x) {
                // The level runs from 2 at the horizon to 7 at row 125. Phase 1 adds one, so this
                // strip differs between the frames too.
                c.Shade(x, y, static_cast<int>(8 * 40 / z) + (phase == 0 ? 0 : 1));
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const double u = (x - width / 2.0) * z / 160.0;
            // Uses floor because a cast rounds toward zero, which would merge the tiles on either
            // side of the centre line into one of double width.
            const int tu = static_cast<int>(std::floor(u / 10));
            // Phase 1 moves the pattern by half a tile in depth.
            const int tz = static_cast<int>(std::floor(z / 10 - phase * 0.5));
            if (((tu + tz) & 1) == 0) {
                c.Set(x, y);
            }
        }
    }
    return c;
}

// --- SOR.DAT: a wavy scroller between raster bars, seven steps ----------

Canvas ScrollFrame(int step) {
    Canvas c;
    // Raster bars: dithered bands that drift down the top and up the bottom.
    for (int y = 0; y < 44; ++y) {
        // The sine is mapped to 0..1 and then to a level of 0 to 16, the range Shade works with.
        const int level = static_cast<int>(16 * (0.5 + 0.5 * std::sin((y + step * 6) * 0.3)));
        for (int x = 0; x < width; ++x) {
            c.Shade(x, y, level);
            c.Shade(x, height - 1 - y, level);
        }
    }
    const std::string_view text = "HELLO FROM RETRACE";
    // The text is 428 pixels wide and moves 60 to the left each step, from x = 200 to x = -160, so
    // part of it is always cut off at an edge.
    const int x0 = 200 - step * 60;
    c.Text(text, x0, 80, 4, true, [step](int px) {
        // A swing of 14 rows keeps the 28-row letters within rows 66 to 121, clear of the bars,
        // which end at row 43 and resume at row 156.
        return static_cast<int>(std::lround(14 * std::sin(px * 0.03 + step * 0.9)));
    });
    return c;
}

// --- YES.DAT: a word typed out one letter at a time ---------------------

Canvas TypeFrame(int letters) {
    Canvas c;
    const std::string_view word = "YES!";
    // Steps 0, 1 and 2 show "Y", "YE" and "YES!": the last step adds two characters at once.
    const std::string_view shown = word.substr(0, letters == 2 ? 4 : letters + 1);
    const int scale = 11;
    // Measured on the full word, so letters already shown don't move as others appear.
    const int x0 = (width - Canvas::TextWidth(word, scale)) / 2;
    c.Text(shown, x0, 40, scale);
    // Cursor after the last letter.
    const int cx = x0 + static_cast<int>(shown.size()) * 6 * scale;
    // The cursor fills the bottom cell row of the next letter's place. The finished word has none.
    if (letters < 2) {
        c.Rect(cx, 40 + 6 * scale, cx + 5 * scale - 1, 40 + 7 * scale - 1);
    }
    // Rays growing out from behind the word.
    for (int r = 0; r < 24; ++r) {
        const double a = r * pi / 12;
        const double len = 20.0 + 25.0 * letters;
        // Rays start on an ellipse around the word, 15 degrees apart, and are 20, 45 and 70 pixels
        // long in the three steps.
        const double sx = 160 + 130 * std::cos(a), sy = 78 + 90 * std::sin(a);
        c.Line(sx, sy, sx + len * std::cos(a), sy + len * std::sin(a));
    }
    return c;
}

// --- GLOBVEN.DAT: a turning wireframe globe, four steps of a loop -------

Canvas GlobeFrame(int step) {
    Canvas c;
    // The seed doesn't depend on step, so the stars stand still while the globe turns.
    Rng rng(0x61C8u);
    for (int i = 0; i < 120; ++i) {
        c.Set(rng.Below(width), rng.Below(height));
    }
    const double cx = width / 2.0, cy = height / 2.0, r = 82;
    const double tilt = 0.35;
    // Four steps add up to one meridian spacing, so step 4 would look like step 0 and the turn
    // loops without a jump.
    const double spin = step * (pi / 6) / 4;  // meridians 30 degrees apart, 4 steps
    // Has to come after the stars and before the globe's lines, or stars would show through the
    // wireframe.
    c.Disc(cx, cy, r + 3, false);
    c.Circle(cx, cy, r + 1, 2);
    auto plot = [&](double lat, double lon) {
        const double x = std::cos(lat) * std::sin(lon);
        const double y0 = std::sin(lat);
        const double z0 = std::cos(lat) * std::cos(lon);
        const double y = y0 * std::cos(tilt) - z0 * std::sin(tilt);
        const double z = y0 * std::sin(tilt) + z0 * std::cos(tilt);
        // After the tilt, z points at the viewer, so only the near half is drawn.
        if (z > 0) {
            // y is subtracted because canvas rows count downward.
            c.Set(static_cast<int>(std::lround(cx + r * x)), static_cast<int>(std::lround(cy - r * y)));
        }
    };
    for (int m = 0; m < 12; ++m) {
        const double lon = m * pi / 6 + spin;
        // 401 points along a half circle of about 258 pixels lie less than a pixel apart, so the
        // dots join into a line. The parallels use 900 points for at most 515 pixels.
        for (int i = 0; i <= 400; ++i) {
            plot(-pi / 2 + pi * i / 400, lon);
        }
    }
    for (int l = -3; l <= 3; ++l) {
        for (int i = 0; i < 900; ++i) {
            plot(l * pi / 8, 2 * pi * i / 900);
        }
    }
    // A moon on its orbit, a quarter of the way round at each step.
    const double a = step * pi / 2 + 0.4;
    const double mx = cx + 128 * std::cos(a), my = cy + 30 * std::sin(a);
    // The moon is in front while sin(a) is positive, and on the far side it shows only when clear
    // of the globe. At step 3 it is about 57 pixels from the centre, under the limit of 94, so it
    // is hidden.
    if (std::sin(a) > 0 || std::hypot(mx - cx, my - cy) > r + 12) {
        c.Disc(mx, my, 9);
    }
    return c;
}

// --- FROSSZ.DAT: a shivering starfield, two frames ----------------------

Canvas StarFrame(int phase) {
    Canvas c;
    // Both phases use the same seed and draw two numbers per star, so star i is the same star in
    // each frame.
    Rng rng(0x5EEDu);
    for (int i = 0; i < 220; ++i) {
        const double a = rng.Unit() * 2 * pi;
        const double d = 6 + rng.Unit() * 190;
        const double k = phase == 0 ? 1.0 : 1.25;
        const double x0 = 160 + d * std::cos(a), y0 = 100 + d * std::sin(a) * 0.7;
        const double x1 = 160 + d * k * std::cos(a), y1 = 100 + d * k * std::sin(a) * 0.7;
        // Phase 0 draws plain dots. In phase 1 stars nearer than 40 are dots moved outward, and
        // the others become streaks from their old place to the new one.
        if (phase == 0 || d < 40) {
            c.Set(static_cast<int>(x1), static_cast<int>(y1));
            if (d > 120) {
                c.Set(static_cast<int>(x1) + 1, static_cast<int>(y1));
            }
        } else {
            c.Line(x0, y0, x1, y1);
        }
    }
    // Teeth-chattering caption, shaken between the frames.
    const int jx = phase == 0 ? -2 : 2, jy = phase == 0 ? 1 : -1;
    // The caption gets its own canvas because DrawnOver outlines every white pixel of the canvas
    // it is called on; stars drawn there would be outlined too.
    Canvas caption;
    caption.Text("BRRR", (width - Canvas::TextWidth("BRRR", 5)) / 2 + jx, 80 + jy, 5);
    return caption.DrawnOver(c);
}

// --- BUMM1.DAT and BUMM2.DAT: two explosions ----------------------------

// A jagged fireball: dithered core, spiky rim, flying debris.
Canvas BlastFrame(uint32_t variant, double size, bool rim) {
    Canvas c;
    Rng rng(variant);
    std::array<double, 64> spikes{};
    // The spikes use up the first 64 random numbers and the debris the ones after, so changing the
    // number of spikes changes the debris as well.
    for (double& s : spikes) {
        s = 0.6 + 0.4 * rng.Unit();
    }
    const double cx = 160, cy = 110;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = (y - cy) * 1.2;
            const double d = std::hypot(dx, dy);
            // Turns the angle into a position from 0 to 64 around the rim, one unit per spike.
            double a = std::atan2(dy, dx) / (2 * pi) * 64;
            if (a < 0) {
                a += 64;
            }
            // Adding 64 to a tiny negative angle can round to exactly 64, and the remainder brings
            // that back to index 0.
            const int i = static_cast<int>(a) % 64;
            const double f = a - std::floor(a);
            // Blends the two neighbouring spikes: position 10.25 takes three quarters of spike 10
            // and one quarter of spike 11. Spike 63 blends into spike 0, so there is no seam.
            const double edge = size * (spikes[i] * (1 - f) + spikes[(i + 1) % 64] * f);
            if (d < edge) {
                // The inner fifth of the radius comes out at 16 or more and is solid white; just
                // inside the edge the level has dropped to 3.
                const int level = static_cast<int>(16.0 * (1.2 - d / edge));
                c.Shade(x, y, std::clamp(level, rim ? 0 : 3, 16));
            } else if (rim && d < edge + 3) {
                c.Set(x, y);
            }
        }
    }
    for (int i = 0; i < 70; ++i) {
        const double a = rng.Unit() * 2 * pi;
        // Debris starts at 1.1 to 2 times 'size'. The edge never passes 'size', so the pieces
        // begin outside the fireball.
        const double d = size * (1.1 + rng.Unit() * 0.9);
        const double x = cx + d * std::cos(a), y = cy + d * std::sin(a) / 1.2;
        c.Line(x, y, x + 6 * std::cos(a), y + 6 * std::sin(a) / 1.2);
    }
    return c;
}

// A shock wave: expanding ring, rays and the word.
Canvas ShockFrame(int phase) {
    Canvas c;
    // Each phase has its own seed, so the rays differ in angle and length between the frames.
    Rng rng(0xB00Au + phase);
    const double cx = 160, cy = 100;
    const double r = phase == 0 ? 40 : 85;
    for (int k = 0; k < 3; ++k) {
        // Three rings, 12 pixels apart, thinning inward from 4 to 2.
        c.Circle(cx, cy, r - k * 12, 4 - k);
    }
    for (int i = 0; i < 48; ++i) {
        const double a = i * pi / 24 + rng.Unit() * 0.05;
        const double r0 = r + 8, r1 = r0 + 20 + rng.Unit() * (phase == 0 ? 30 : 90);
        c.Line(cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a), cy + r1 * std::sin(a));
    }
    if (phase == 0) {
        c.Disc(cx, cy, 22);
    } else {
        Canvas word;
        word.CentredText("BOOM!", 82, 6);
        return word.DrawnOver(c);
    }
    return c;
}

// --- END.DAT: the closing picture --------------------------------------

Canvas EndFrame() {
    Canvas c;
    const int horizon = 130;
    // Sky: a dither that darkens upward.
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < width; ++x) {
            // Black down to row 53, then lighter row by row. From row 102 the level is 16 or more,
            // which is solid white.
            c.Shade(x, y, std::max(0, (y - 50) * 5 / 16));
        }
    }
    // Striped setting sun.
    for (int y = 40; y < horizon; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - 160.0, y - 118.0);
            if (d < 62) {
                // The dark gaps are row 100, rows 110 to 111 and rows 120 to 122.
                const bool gap = y > 80 && (y % 10) < (y - 80) / 12;
                // Writes black as well as white, since the sky behind the gaps is already drawn.
                c.Set(x, y, !gap);
            }
        }
    }
    // Mountains in front of the sun.
    Rng rng(0xE7Du);
    double h = 20;
    for (int x = 0; x < width; ++x) {
        // A random walk of up to 2 pixels per column, drifting up on the left half and down on the
        // right, held between 4 and 34.
        h = std::clamp(h + (rng.Unit() - 0.5) * 4 + (x < 160 ? 0.06 : -0.06), 4.0, 34.0);
        // The sine shapes the walk into humps. Where the height is 0, top equals the horizon and
        // the Rect below draws nothing.
        const int top = horizon - static_cast<int>(std::abs(std::sin(x * 0.02)) * h);
        // Blacks out the sky and sun behind the mountain, so this must follow them. The Set after
        // it leaves a white ridge line.
        c.Rect(x, top, x, horizon - 1, false);
        c.Set(x, top);
    }
    // Sea: reflections of the sun as shortening dashes.
    c.Rect(0, horizon, width - 1, horizon);
    for (int y = horizon + 3; y < height; y += 4) {
        // Half the width shrinks from 49 at row 133 to 17 at row 197.
        const int half = 50 - (y - horizon) / 2;
        for (int x = 160 - half; x <= 160 + half; ++x) {
            // Eight white pixels, then four dark. Rows are four apart, which adds 12 to the sum,
            // so the dashes line up in columns.
            if ((x + y * 3) % 12 < 8) {
                c.Set(x, y);
            }
        }
    }
    Canvas text;
    text.CentredText("THE END", 8, 5);
    text.CentredText("THANKS FOR WATCHING", 186, 1);
    return text.DrawnOver(c);
}

// The frames go into the file in this order, back to back with no header, at 8000 bytes each.
struct FrameFile {
    const char* name;
    std::vector<Canvas> frames;
};

// Every picture is drawn before main opens its first file, so an exception while drawing leaves
// the output directory untouched.
std::vector<FrameFile> AllFiles() {
    return {
        {"START.DAT", {TitleFrame(0), TitleFrame(1), RingsFrame(0), RingsFrame(1), TwistFrame(0),
                       TwistFrame(1), FloorFrame(0), FloorFrame(1)}},
        {"SOR.DAT", {ScrollFrame(0), ScrollFrame(1), ScrollFrame(2), ScrollFrame(3), ScrollFrame(4),
                     ScrollFrame(5), ScrollFrame(6)}},
        {"YES.DAT", {TypeFrame(0), TypeFrame(1), TypeFrame(2)}},
        {"GLOBVEN.DAT", {GlobeFrame(0), GlobeFrame(1), GlobeFrame(2), GlobeFrame(3)}},
        {"FROSSZ.DAT", {StarFrame(0), StarFrame(1)}},
        {"BUMM1.DAT", {BlastFrame(0xB1u, 45, false), BlastFrame(0xB2u, 85, true)}},
        {"BUMM2.DAT", {ShockFrame(0), ShockFrame(1)}},
        {"END.DAT", {EndFrame()}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_frames OUTDIR\n");
        // Exit code 2 means wrong usage; 1 means that drawing, checking or writing failed.
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        for (const FrameFile& file : AllFiles()) {
            std::vector<std::vector<uint8_t>> packed;
            for (const Canvas& frame : file.frames) {
                packed.push_back(frame.Pack());
                // Compares the new frame with the earlier ones of the same file; the bound leaves
                // out the frame itself. This runs before the file is opened, so a duplicate
                // doesn't truncate it, though files earlier in the list are already written.
                for (size_t j = 0; j + 1 < packed.size(); ++j) {
                    if (packed[j] == packed.back()) {
                        throw std::logic_error(std::string(file.name) + ": two frames are the same");
                    }
                }
            }
            // An existing file is replaced. The stream doesn't create OUTDIR, so a missing
            // directory ends in the exception below.
            std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
            for (const auto& bytes : packed) {
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            // Closed explicitly before the test because the last buffered bytes may only be
            // written now; a failure in the destructor would go unnoticed.
            out.close();
            if (!out) {
                throw std::runtime_error("cannot write " + (dir / file.name).string());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
