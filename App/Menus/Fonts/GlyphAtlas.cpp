#include "App/Menus/Fonts/GlyphAtlas.hpp"

#include <algorithm>

#include "Logging/Log.hpp"

namespace rf::menus {

GlyphAtlas::GlyphAtlas(int reservedWidth, int reservedHeight, int size)
    : reservedWidth_(reservedWidth), size_(size), reservedHeight_(reservedHeight) {
    clearShelves();
}

void GlyphAtlas::clearShelves() {
    shelves_.clear();
    // Beside the caller's corner, a shelf as high as it.
    if (reservedHeight_ > 0) shelves_.push_back({0, reservedHeight_, reservedWidth_});
    nextShelf_ = reservedHeight_;
}

std::optional<std::pair<int, int>> GlyphAtlas::allocate(int width, int height) {
    if (width > size_ || height > size_) return std::nullopt;
    // The lowest shelf that takes it without wasting much of its height.
    Shelf* best = nullptr;
    for (Shelf& shelf : shelves_) {
        if (shelf.height < height || shelf.x + width > size_) continue;
        if (shelf.height > height + height / 2 + 2 && &shelf != &shelves_.front()) continue;
        if (best == nullptr || shelf.height < best->height) best = &shelf;
    }
    if (best == nullptr) {
        // Shelves of heights a few pixels apart, so that sizes alike share them.
        const int shelfHeight = std::min((height + 3) / 4 * 4, size_);
        if (nextShelf_ + shelfHeight > size_) return std::nullopt;
        shelves_.push_back({nextShelf_, shelfHeight, 0});
        nextShelf_ += shelfHeight;
        best = &shelves_.back();
    }
    const std::pair<int, int> at{best->x, best->y};
    best->x += width;
    return at;
}

bool GlyphAtlas::store(Entry& entry, const GlyphBitmap& bitmap) {
    const int width = bitmap.width + 2 * padding;
    const int height = bitmap.height + 2 * padding;
    const auto at = allocate(width, height);
    if (!at) return false;
    entry.x = at->first;
    entry.y = at->second;
    entry.width = width;
    entry.height = height;
    const float texel = 1.0f / static_cast<float>(size_);
    const float x0 = static_cast<float>(entry.x + padding);
    const float y0 = static_cast<float>(entry.y + padding);
    entry.glyph = AtlasGlyph{static_cast<float>(bitmap.left),
                             static_cast<float>(bitmap.top),
                             static_cast<float>(bitmap.width),
                             static_cast<float>(bitmap.height),
                             x0 * texel,
                             y0 * texel,
                             (x0 + static_cast<float>(bitmap.width)) * texel,
                             (y0 + static_cast<float>(bitmap.height)) * texel,
                             bitmap.color};
    // The glyph inside its transparent border, which clears whatever stood there before.
    SheetUpdate update{entry.x, entry.y, width, height, {}};
    update.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < bitmap.height; ++y) {
        std::copy_n(
            bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.width, bitmap.width,
            update.pixels.begin() + static_cast<std::ptrdiff_t>(y + padding) * width + padding);
    }
    updates_.push_back(std::move(update));
    return true;
}

std::optional<AtlasGlyph> GlyphAtlas::place(const GlyphKey& key, FontFiles& files) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        found->second.lastFrame = frame_;
        return found->second.glyph;
    }
    const std::optional<GlyphBitmap> bitmap =
        files.rasterise(key.font, key.glyph, key.pixels, key.hinted);
    Entry entry;
    entry.lastFrame = frame_;
    if (!bitmap) {
        // Nothing to draw: kept so that it is not rasterised again.
        entries_.emplace(key, std::move(entry));
        return std::nullopt;
    }
    if (!store(entry, *bitmap)) {
        // Room is made once a frame at most, and only if some glyph kept is not on screen:
        // with every one on screen it would place them all again and free nothing. No glyph
        // leaves the screen within a frame, so one look a frame tells.
        if (lastRoomFrame_ != frame_) {
            lastRoomFrame_ = frame_;
            const bool anyOffScreen =
                std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
                    return e.second.glyph.has_value() && e.second.lastFrame != frame_;
                });
            if (anyOffScreen) makeRoom(files);
        }
        if (!store(entry, *bitmap)) return std::nullopt;
    }
    return entries_.emplace(key, std::move(entry)).first->second.glyph;
}

void GlyphAtlas::makeRoom(FontFiles& files) {
    std::vector<std::pair<GlyphKey, Entry>> kept;
    kept.reserve(entries_.size());
    for (auto& [key, entry] : entries_) {
        if (entry.glyph) kept.emplace_back(key, std::move(entry));
    }
    // Only glyphs with ink take room; those without stay as they are.
    std::erase_if(entries_, [](const auto& e) { return e.second.glyph.has_value(); });
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.second.lastFrame > b.second.lastFrame;
    });
    clearShelves();
    ++moves_;
    // Those shown most recently, up to half the sheet, and every one shown in this frame.
    std::size_t keptCount = 0;
    for (auto& [key, entry] : kept) {
        const bool now = entry.lastFrame == frame_;
        if (!now && nextShelf_ > size_ / 2) break;
        const std::optional<GlyphBitmap> bitmap =
            files.rasterise(key.font, key.glyph, key.pixels, key.hinted);
        if (!bitmap || !store(entry, *bitmap)) continue;
        entries_.emplace(key, std::move(entry));
        ++keptCount;
    }
    Log::app().notice("The glyph sheet was full with {} glyphs; the {} shown most recently stay",
                      kept.size(), keptCount);
}

std::vector<SheetUpdate> GlyphAtlas::takeUpdates() {
    std::vector<SheetUpdate> taken;
    taken.swap(updates_);
    return taken;
}

void GlyphAtlas::mergeUpdates() {
    if (updates_.size() < 2) return;
    int left = size_, top = size_, right = 0, bottom = 0;
    for (const SheetUpdate& u : updates_) {
        left = std::min(left, u.x);
        top = std::min(top, u.y);
        right = std::max(right, u.x + u.width);
        bottom = std::max(bottom, u.y + u.height);
    }
    SheetUpdate merged{left, top, right - left, bottom - top, {}};
    merged.pixels.assign(
        static_cast<std::size_t>(merged.width) * static_cast<std::size_t>(merged.height), 0);
    for (const SheetUpdate& u : updates_) {
        for (int y = 0; y < u.height; ++y) {
            std::copy_n(u.pixels.begin() + static_cast<std::ptrdiff_t>(y) * u.width, u.width,
                        merged.pixels.begin() +
                            static_cast<std::ptrdiff_t>(u.y - top + y) * merged.width +
                            (u.x - left));
        }
    }
    updates_.clear();
    updates_.push_back(std::move(merged));
}

std::size_t GlyphAtlas::glyphs() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [](const auto& e) { return e.second.glyph.has_value(); }));
}

}  // namespace rf::menus
