#pragma once

// Walking a text character by character, where a character is an extended grapheme cluster,
// without allocating: texts are drawn every frame. Plain ASCII takes a byte-wise path; other
// text goes through one break iterator per thread, opened on first use and kept.

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace rf::text {

namespace detail {
bool isAscii(std::string_view s);
void walkGraphemesIcu(std::string_view utf8, void* context,
                      void (*visit)(void* context, std::string_view grapheme));
}  // namespace detail

// Calls `visit(std::string_view)` with each character's bytes in order.
template <typename Visit>
void forEachGrapheme(std::string_view utf8, Visit&& visit) {
    if (utf8.empty()) {
        return;
    }
    if (!detail::isAscii(utf8)) {
        using V = std::remove_reference_t<Visit>;
        detail::walkGraphemesIcu(utf8, &visit, [](void* context, std::string_view grapheme) {
            (*static_cast<V*>(context))(grapheme);
        });
        return;
    }
    // In ASCII every byte is a character of its own, except that CR LF is one.
    for (std::size_t i = 0; i < utf8.size();) {
        const bool crlf = utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n';
        const std::size_t length = crlf ? 2 : 1;
        visit(utf8.substr(i, length));
        i += length;
    }
}

// The number of characters.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace rf::text
