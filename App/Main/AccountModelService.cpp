/*
 * Adapts the account model's diagnostics upload to the app's completion form, and keeps binary
 * settings in the JSON settings file as base64 text. encodeBase64 and decodeBase64 are inverses,
 * and data and setData apply them around the store's string values.
 */
#include "App/Main/AccountModelService.hpp"

#include <array>
#include <cstdint>

namespace rf {

void AccountModelService::uploadDiagnostics(const std::filesystem::path& archive,
                                            const std::string& description,
                                            const std::string& email, UploadCompletion completion) {
    // The completion is moved into the callback. It gets the receipt with a null error on success,
    // or an empty receipt with the error on failure.
    model_->uploadDiagnostics(
        archive, description, email,
        [completion = std::move(completion)](BackendResult<DiagnosticReceipt> result) {
            if (result.succeeded()) {
                completion(result.get(), nullptr);
            } else {
                completion({}, result.error());
            }
        });
}

namespace {

// A character's position in this string is its 6-bit value.
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string SettingsStoreServiceDefaults::encodeBase64(const std::string& bytes) {
    std::string text;
    // Each started group of 3 bytes gives 4 characters; for example, 4 bytes give 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            // A short final group is filled with zero bytes, so its bits still line up at 24.
            const auto byte = i < count ? static_cast<std::uint8_t>(bytes[at + i]) : 0u;
            group = (group << 8) | byte;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // n bytes need n+1 characters and the rest are '='; for example, "Ma" gives "TWE=".
            text += i <= count ? alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
        }
    }
    return text;
}

std::optional<std::string> SettingsStoreServiceDefaults::decodeBase64(const std::string& text) {
    // Text whose length is not a multiple of 4 is rejected. Empty text decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            // '=' is taken only in the last two places of the final group. Anywhere else it fails
            // the alphabet lookup.
            if (c == '=' && last && i >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const auto value = alphabet.find(c);
            // Any character other than '=' after a '=' is rejected.
            if (value == std::string_view::npos || padding > 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // One '=' leaves 2 bytes and two leave 1; for example, "TWE=" gives "Ma".
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            bytes += static_cast<char>((group >> (16 - 8 * i)) & 0xff);
        }
    }
    return bytes;
}

std::optional<std::string> SettingsStoreServiceDefaults::data(const std::string& key) const {
    const auto text = store_.string(key);
    if (!text) return std::nullopt;
    // An absent value gives none, and so does stored text that is not valid base64.
    return decodeBase64(*text);
}

void SettingsStoreServiceDefaults::setData(const std::string& key, const std::string& bytes) {
    store_.set(key, encodeBase64(bytes));
}

}  // namespace rf
