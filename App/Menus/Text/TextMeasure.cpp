#include "App/Menus/Text/TextMeasure.hpp"

#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

float EstimatedTextMeasure::width(std::string_view text, float size, float tracking,
                                  FontFace face) const {
    const auto n = static_cast<float>(text::graphemeCount(text));
    if (n == 0) return 0;
    return n * size * (face == FontFace::mono ? 0.6f : 0.56f) + (n - 1) * tracking;
}

}  // namespace rf::menus
