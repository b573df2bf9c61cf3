/*
 * Tracks which face characters are held and which wait, frame by frame: beginFrame starts a frame,
 * texts report what they show through need, wantsBuild says whether admit would change anything,
 * and admit moves waiting keys into the held set. held_ keeps each key's last needing frame, which
 * decides what admit and shrinkTo drop. Waiting keys are cleared each frame, so a text still on
 * screen must ask again.
 */
#include "App/Menus/Fonts/GlyphDemand.hpp"

#include <algorithm>

namespace rf::menus {

void GlyphDemand::beginFrame() {
    ++frame_;
    neededHeld_ = 0;
    waiting_.clear();
    waitingSet_.clear();
}

// A held key adds to neededHeld_ only once a frame, however many texts need it; a new key joins
// the waiting list once, in first-need order.
void GlyphDemand::need(Key key) {
    if (const auto found = held_.find(key); found != held_.end()) {
        if (found->second != frame_) {
            found->second = frame_;
            ++neededHeld_;
        }
        return;
    }
    if (waitingSet_.insert(key).second) waiting_.push_back(key);
}

bool GlyphDemand::wantsBuild() const {
    // Room, or a held character no text of this frame needs, which can give way.
    return !waiting_.empty() && (held_.size() < limit_ || neededHeld_ < held_.size());
}

void GlyphDemand::admit() {
    // Free slots, zero rather than wrapping when more are held than the limit. E.g. limit 4 with 4
    // held (1 idle) and 3 waiting gives room 0: the idle key is dropped, one waiting key enters,
    // and two keep waiting.
    const std::size_t room = limit_ - std::min(held_.size(), limit_);
    if (waiting_.size() > room) {
        std::vector<std::pair<std::uint64_t, Key>> idle;
        for (const auto& [key, frame] : held_) {
            if (frame != frame_) idle.emplace_back(frame, key);
        }
        // Oldest last-needed frame first, ties by key; keys needed this frame are never
        // candidates.
        std::sort(idle.begin(), idle.end());
        const std::size_t drop = std::min(idle.size(), waiting_.size() - room);
        for (std::size_t i = 0; i < drop; ++i) held_.erase(idle[i].second);
    }
    std::size_t taken = 0;
    while (taken < waiting_.size() && held_.size() < limit_) {
        held_.emplace(waiting_[taken++], frame_);
        ++neededHeld_;
    }
    for (std::size_t i = 0; i < taken; ++i) waitingSet_.erase(waiting_[i]);
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void GlyphDemand::shrinkTo(std::size_t count) {
    if (held_.size() <= count) return;
    std::vector<std::pair<std::uint64_t, Key>> byAge;
    for (const auto& [key, frame] : held_) byAge.emplace_back(frame, key);
    // Most recently needed first; equal frames by key, so the outcome is reproducible.
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = count; i < byAge.size(); ++i) {
        if (byAge[i].first == frame_) --neededHeld_;
        held_.erase(byAge[i].second);
    }
    // The dropped ones no longer fit: they must not ask for a build again this frame.
    limit_ = std::min(limit_, count > 0 ? count : std::size_t{1});
}

std::vector<GlyphDemand::Key> GlyphDemand::held() const {
    std::vector<Key> keys;
    keys.reserve(held_.size());
    for (const auto& [key, frame] : held_) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace rf::menus
