/*
 * Percent-encodes a path into a file URL and, through SDL, puts an archive's path on the clipboard
 * and opens its folder. A failure of either step is logged and does not stop the other.
 */
#include "App/AccountPanel/ArchiveSharing.hpp"

#include <SDL.h>

#include "Logging/AsciiCharacters.hpp"
#include "Logging/Log.hpp"

namespace rf::panel {

std::string fileURL(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Bytes are encoded one by one, so a multibyte UTF-8 character becomes several escapes; a
    // space (0x20) becomes "%20".
    for (const char byte : std::filesystem::absolute(path).lexically_normal().string()) {
        const auto c = static_cast<unsigned char>(byte);
        if (Ascii::isLetterOrDigit(byte) || Ascii::isOneOf(byte, "-._~/")) {
            url.push_back(byte);
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 0xF]);
        }
    }
    return url;
}

void DesktopArchiveSharing::share(const std::filesystem::path& archive) {
    if (SDL_SetClipboardText(archive.c_str()) != 0) {
        Log::app().notice("The archive's path could not be put on the clipboard: {}",
                          SDL_GetError());
    }
    if (SDL_OpenURL(fileURL(archive.parent_path()).c_str()) != 0) {
        Log::app().notice("The archive's folder could not be opened: {}", SDL_GetError());
    } else {
        Log::app().info("Opened the folder of the exported logs");
    }
}

}  // namespace rf::panel
