#pragma once

// The menus' one palette and the small text helpers every widget shares.

#include <string>
#include <string_view>

#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf::menus {

// The default render style, made once on first use and never changed.
const RenderStyle& menuStyle();

// The first team colour: the accent of fills and glows.
Float4 accent();

Float4 withOpacity(Float4 color, float opacity);

// Every word (a run between spaces, tabs or line ends) with its first letter upper case and
// the rest lower case: how a stroked caption is read out.
std::string capitalized(std::string_view text);

}  // namespace rf::menus
