/*
 * Parses JSON text after a bracket-depth check and reads typed fields out of objects, treating a
 * null value exactly like a missing key. Every required reader goes through required, which goes
 * through find. The optional readers test has first and then reuse the required ones, so a present
 * value of the wrong type still throws.
 */
#include "RavoRovurar/Core/StrictJson.hpp"

namespace rf::StrictJson {
namespace {

const nlohmann::json* find(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // Null counts as absent, so {"name": null} fails a required read and gives none to an optional
    // one.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto* value = find(object, key);
    if (value == nullptr) {
        throw JsonDecodingError();
    }
    return *value;
}

}  // namespace

nlohmann::json parse(std::string_view text) {
    // Counting brackets outside strings first keeps a hostile document from ever being built.
    std::size_t depth = 0;
    bool inString = false;
    // Only opening brackets count against the limit; a closer at depth 0 is ignored, and
    // unbalanced or malformed text is left for the parser below to refuse.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string: in "a\"{" the brace is still inside it.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The 33rd open bracket throws: 32 nested arrays pass and 33 do not.
            if (++depth > maxDepth) {
                throw JsonDecodingError();
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    // With exceptions turned off, a parse error yields a discarded value, which becomes
    // JsonDecodingError here.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        throw JsonDecodingError();
    }
    return parsed;
}

const nlohmann::json& object(const nlohmann::json& value) {
    if (!value.is_object()) {
        throw JsonDecodingError();
    }
    return value;
}

const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key) {
    return StrictJson::object(required(object, key));
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_string()) {
        throw JsonDecodingError();
    }
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    return has(object, key) ? std::optional(requiredString(object, key)) : std::nullopt;
}

bool requiredBool(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_boolean()) {
        throw JsonDecodingError();
    }
    return value.get<bool>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    return has(object, key) ? std::optional(requiredBool(object, key)) : std::nullopt;
}

double requiredNumber(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_number()) {
        throw JsonDecodingError();
    }
    // Any JSON number, integer or floating, comes back as a double.
    return value.get<double>();
}

bool has(const nlohmann::json& object, const char* key) { return find(object, key) != nullptr; }

}  // namespace rf::StrictJson
