#pragma once

// A text the menus drew in a window, compared pixel by pixel with PangoCairo's drawing of the
// same text on the same fonts (pango_drawn_texts.png, which pango_glyph_runs.py draws).
//
// Pango's crop is laid over the window's own background where the menus' text stands, in the
// text's colour (a colour glyph, an emoji, in its own), and compared with what the window
// shows there, every pixel of the place. Where the crop stands is found from the two pictures
// themselves: the boxes of their ink put top left on top left, then the best of the places up
// to two pixels around that. What is compared is the whole place, so ink the menus drew where
// Pango drew none counts as much as ink they left out.
//
// What Pango itself varies by, and so what a pixel may differ by: both draw with FreeType's
// greyscale antialiasing and slight hinting on whole-pixel positions (Pango rounds its glyph
// positions; the menus stand each glyph on a whole pixel), and both blend without gamma (cairo
// in its image surface, OpenGL in the window), so a pixel of a glyph alone is the same but for
// rounding: cairo keeps its picture premultiplied and the PNG is not, the window blends in 8
// bits, and the colour is rounded to 8 bits apart in each (`drawnTolerance`). Where the ink of
// two glyphs meets (a mark on its letter, the headstroke of a conjunct), cairo adds their
// coverage into one mask for the run and the window lays one glyph over the other: the window's
// pixel is the dimmer there, by at most a quarter of the text's contrast with its background,
// `drawnOverlapTolerance`. A colour glyph, an emoji, is scaled from its font's bitmap by cairo's
// filter and by FreeType's, `drawnEmojiTolerance`. A glyph cut off, missing, another glyph, one
// not joined or one a pixel off moves whole stems, by two hundred and more.

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "App/Menus/Kit/MenuNode.hpp"
#include "App/Menus/tests/PangoGlyphRuns.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf::menus::testing_support {

constexpr int drawnTolerance = 12;
constexpr int drawnOverlapTolerance = 64;
constexpr int drawnEmojiTolerance = 160;

// A picture of the window: RGBA, the top row first.
struct WindowPicture {
    const std::vector<std::uint8_t>* pixels = nullptr;
    int width = 0;
    int height = 0;
    const std::uint8_t* at(int x, int y) const {
        return &(*pixels)[static_cast<std::size_t>((y * width + x) * 4)];
    }
};

namespace detail {

struct Rgb {
    int r = 0, g = 0, b = 0;
    int maxDifference(const Rgb& o) const {
        return std::max({std::abs(r - o.r), std::abs(g - o.g), std::abs(b - o.b)});
    }
};

// Pango's crop over `background`, in `colour` where the tool drew in its own colour.
inline std::vector<Rgb> expectedPixels(const pango_reference::PangoDrawnLine& line,
                                       const std::vector<double>& drawnIn, Float4 colour,
                                       Rgb background, std::vector<bool>& emoji) {
    std::vector<Rgb> out;
    emoji.assign(static_cast<std::size_t>(line.width * line.height), false);
    const auto channel = [](double c) { return static_cast<int>(std::lround(c * 255)); };
    const Rgb own{channel(drawnIn.at(0)), channel(drawnIn.at(1)), channel(drawnIn.at(2))};
    const Rgb tint{channel(static_cast<double>(colour.x)), channel(static_cast<double>(colour.y)),
                   channel(static_cast<double>(colour.z))};
    for (int y = 0; y < line.height; ++y) {
        for (int x = 0; x < line.width; ++x) {
            const std::uint8_t* p =
                &line.pixels[static_cast<std::size_t>((y * line.width + x) * 4)];
            const double a = p[3] / 255.0 * static_cast<double>(colour.w);
            Rgb ink{p[0], p[1], p[2]};
            // Unpremultiplied from few levels of alpha, the text's colour comes back a few
            // steps off.
            const bool text = p[3] == 0 || ink.maxDifference(own) <= 8 + 255 / std::max(1, +p[3]);
            if (text) {
                ink = tint;
            } else {
                emoji[static_cast<std::size_t>(y * line.width + x)] = true;
            }
            const auto blend = [&](int c, int b) {
                return static_cast<int>(std::lround(c * a + b * (1 - a)));
            };
            out.push_back({blend(ink.r, background.r), blend(ink.g, background.g),
                           blend(ink.b, background.b)});
        }
    }
    return out;
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last
    bool empty() const { return right <= left || bottom <= top; }
};

// The box of the pixels that stand out from `background` by more than antialiasing's faintest.
template <typename PixelAt>
Box inkBox(int width, int height, Rgb background, PixelAt pixel) {
    Box box{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixel(x, y).maxDifference(background) <= 40) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

}  // namespace detail

// A text view's text where it is known to stand: the crop's top left in the window, and the
// window's part its view shows (whole pixels), beyond which nothing of it shows.
struct DrawnAt {
    int x = 0;
    int y = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Compares the text drawn within `place` (window pixels) with Pango's `line`; a text drawn in
// `colour`. Where `at` is given, the crop stands there, cut to the view, and every pixel of the
// place is compared (a text view's, its own part and around it); else where it stands is found,
// as above. On a difference it saves the place, Pango's drawing over it and the pixels that
// differ, one above the other, as screenshots/drawn-<name>.png.
inline ::testing::AssertionResult drawnAsPango(const WindowPicture& window, const Rect& place,
                                               const pango_reference::PangoDrawnLine& line,
                                               const std::vector<double>& drawnIn, Float4 colour,
                                               const std::string& name,
                                               std::optional<DrawnAt> at = {}) {
    using detail::Rgb;
    const int x0 = std::max(0, static_cast<int>(std::round(place.x)));
    const int y0 = std::max(0, static_cast<int>(std::round(place.y)));
    const int x1 = std::min(window.width, static_cast<int>(std::round(place.maxX())));
    const int y1 = std::min(window.height, static_cast<int>(std::round(place.maxY())));
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return ::testing::AssertionFailure() << name << ": no place";
    const auto shown = [&](int x, int y) {
        const std::uint8_t* p = window.at(x0 + x, y0 + y);
        return Rgb{p[0], p[1], p[2]};
    };
    // The background: the place's most common colour.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = shown(x, y);
            ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
    }
    const std::uint32_t most =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const Rgb background{static_cast<int>(most >> 16), static_cast<int>(most >> 8 & 0xFF),
                         static_cast<int>(most & 0xFF)};
    std::vector<bool> drawnInColour;
    const std::vector<Rgb> expected =
        detail::expectedPixels(line, drawnIn, colour, background, drawnInColour);
    // A colour glyph's pixels and those beside them, where its scaled edge meets the text's.
    std::vector<bool> emoji(drawnInColour.size(), false);
    for (int y = 0; y < line.height; ++y) {
        for (int x = 0; x < line.width; ++x) {
            for (int ny = std::max(0, y - 1); ny <= std::min(line.height - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(line.width - 1, x + 1); ++nx) {
                    if (drawnInColour[static_cast<std::size_t>(ny * line.width + nx)]) {
                        emoji[static_cast<std::size_t>(y * line.width + x)] = true;
                    }
                }
            }
        }
    }
    const auto expectedAt = [&](int x, int y) {
        return expected[static_cast<std::size_t>(y * line.width + x)];
    };
    // Whether a pixel of the crop shows where it stands in the place: in a view's part.
    const auto shows = [&](int ex, int ey, int cx, int cy) {
        if (ex < 0 || ey < 0 || ex >= line.width || ey >= line.height) return false;
        if (!at) return true;
        const int wx = x0 + cx + ex, wy = y0 + cy + ey;
        return wx >= at->left && wx < at->right && wy >= at->top && wy < at->bottom;
    };
    const detail::Box drawnInk = detail::inkBox(w, h, background, shown);
    const detail::Box pangoInk = detail::inkBox(line.width, line.height, background, expectedAt);
    if (drawnInk.empty()) return ::testing::AssertionFailure() << name << ": nothing drawn";
    // How far the window's pixel may stand from Pango's.
    const auto tolerance = [&](const Rgb& got, const Rgb& want, bool colourGlyph) {
        if (colourGlyph) return drawnEmojiTolerance;
        const auto contrast = [&](const Rgb& c) { return c.maxDifference(background); };
        return contrast(got) < contrast(want) ? drawnOverlapTolerance : drawnTolerance;
    };
    // Where the crop's top left stands in the place, and what differs there.
    struct Fit {
        int x = 0, y = 0;
        long long cost = 0;
        int worst = 0;
        int over = 0;
    };
    const auto fit = [&](int cx, int cy) {
        Fit f{cx, cy, 0, 0, 0};
        // Beyond the ink of both and their faintest edges, both are the background; where the
        // crop stands is known, the whole place.
        const int left = at ? 0 : std::max(0, std::min(drawnInk.left, cx) - 2);
        const int top = at ? 0 : std::max(0, std::min(drawnInk.top, cy) - 2);
        const int right = at ? w : std::min(w, std::max(drawnInk.right, cx + line.width) + 2);
        const int bottom = at ? h : std::min(h, std::max(drawnInk.bottom, cy + line.height) + 2);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const int ex = x - cx, ey = y - cy;
                const bool inCrop = shows(ex, ey, cx, cy);
                const Rgb want = inCrop ? expectedAt(ex, ey) : background;
                const int d = shown(x, y).maxDifference(want);
                f.cost += d;
                if (d >
                    tolerance(shown(x, y), want,
                              inCrop && emoji[static_cast<std::size_t>(ey * line.width + ex)])) {
                    ++f.over;
                    f.worst = std::max(f.worst, d);
                }
            }
        }
        return f;
    };
    const int startX = at ? at->x - x0 : drawnInk.left - pangoInk.left;
    const int startY = at ? at->y - y0 : drawnInk.top - pangoInk.top;
    Fit best = fit(startX, startY);
    for (int dy = -2; dy <= 2 && !at; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const Fit f = fit(startX + dx, startY + dy);
            if (f.cost < best.cost) best = f;
        }
    }
    if (best.over == 0) return ::testing::AssertionSuccess();
    // The place as shown, Pango's over its background, and the pixels beyond the tolerance.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w * h * 3 * 4), 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int ex = x - best.x, ey = y - best.y;
            const bool inCrop = shows(ex, ey, best.x, best.y);
            const Rgb want = inCrop ? expectedAt(ex, ey) : background;
            const Rgb got = shown(x, y);
            const int d = got.maxDifference(want);
            const auto put = [&](int row, Rgb c) {
                std::uint8_t* p = &picture[static_cast<std::size_t>(((row * h + y) * w + x) * 4)];
                p[0] = static_cast<std::uint8_t>(c.r);
                p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.b);
            };
            put(0, got);
            put(1, want);
            const bool colourGlyph =
                inCrop && emoji[static_cast<std::size_t>(ey * line.width + ex)];
            put(2, d > tolerance(got, want, colourGlyph) ? Rgb{255, 64, 64}
                                                         : Rgb{d * 4, d * 4, d * 4});
        }
    }
    const auto folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const auto path = folder / ("drawn-" + name + ".png");
    stbi_write_png(path.c_str(), w, h * 3, 4, picture.data(), w * 4);
    return ::testing::AssertionFailure()
           << name << ": " << best.over << " pixels differ from Pango's beyond the tolerance, "
           << "at most by " << best.worst << " (Pango's crop at " << best.x << "," << best.y
           << " in the place; " << path.string() << ")";
}

}  // namespace rf::menus::testing_support
