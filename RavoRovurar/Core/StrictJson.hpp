#pragma once

// Strict reading of the service's JSON records: a required key that is missing, null or of
// another type fails the whole record; an optional key may be missing or null, but not of
// another type; keys a record does not use are ignored.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class JsonDecodingError final : public std::runtime_error, public SafeLoggable {
public:
    JsonDecodingError() : std::runtime_error("JsonDecodingError") {}
    std::string safeDescription() const override { return "JsonDecodingError"; }
};

namespace StrictJson {

// Deeper documents than this are refused before they are parsed: nothing the service sends
// nests more than a few levels.
inline constexpr std::size_t maxDepth = 32;

// Parses one JSON text (throws JsonDecodingError for bad JSON or too deep nesting).
nlohmann::json parse(std::string_view text);

const nlohmann::json& object(const nlohmann::json& value);
const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key);
std::string requiredString(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
bool requiredBool(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
double requiredNumber(const nlohmann::json& object, const char* key);
// Present and not null.
bool has(const nlohmann::json& object, const char* key);

}  // namespace StrictJson
}  // namespace rf
