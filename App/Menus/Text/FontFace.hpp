#pragma once

// The menus' three system-font faces: what a text is measured and drawn in, and what the fonts
// are loaded for.

#include <cstddef>
#include <cstdint>

namespace rf::menus {

enum class FontFace : std::uint8_t { sans, mono, bold };
constexpr std::size_t fontFaceCount = 3;

}  // namespace rf::menus
