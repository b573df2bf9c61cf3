/*
 * Encodes the generator state and the difficulty records as JSON objects keyed by field name, and
 * decodes them back. Decoding checks each value's presence, kind and range, and throws a
 * JsonDecodingError whose kind tells a wrong type, a missing key, a null value and an unfit number
 * apart. Encoding refuses non-finite floats, since JSON numbers cannot hold them.
 */
#include "Bots/BotsJson.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace rf {

using json = nlohmann::json;

namespace {

// The message names the expected type and the JSON type that was found, for example "Expected to
// decode String but found number instead."
[[noreturn]] void mismatch(std::string_view expected, const json& found) {
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch,
                            "Expected to decode " + std::string(expected) + " but found " +
                                found.type_name() + " instead.");
}

const json& requireObject(const json& j, std::string_view type) {
    if (!j.is_object()) {
        mismatch(type, j);
    }
    return j;
}

// Tells an absent key (keyNotFound) apart from a key that holds null (valueNotFound), so callers
// never receive a null value.
const json& field(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound,
                                std::string("No value associated with key \"") + key + "\".");
    }
    if (found->is_null()) {
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound,
                                std::string("Expected a value for key \"") + key +
                                    "\" but found null instead.");
    }
    return *found;
}

float floatField(const json& object, const char* key) {
    const json& j = field(object, key);
    if (!j.is_number()) {
        mismatch("Float", j);
    }
    const double d = j.get<double>();
    // Converting a double beyond the float range would be undefined; refuse it instead.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Parsed JSON number does not fit in Float.");
    }
    // For example, 1e39 is refused above, while 0.1 becomes the nearest float.
    return static_cast<float>(d);
}

json encodeFloat(float value) {
    if (!std::isfinite(value)) {
        throw JsonEncodingError(JsonEncodingError::Kind::invalidValue);
    }
    return json(static_cast<double>(value));
}

}  // namespace

json toJson(const SplitMix64& value) { return json{{"state", value.state}}; }

json toJson(const BotDifficulty& value) {
    return json{{"name", value.name},
                {"turretResponsiveness", encodeFloat(value.turretResponsiveness)},
                {"aimError", encodeFloat(value.aimError)},
                {"fireInterval", encodeFloat(value.fireInterval)},
                {"speed", encodeFloat(value.speed)},
                {"standoffDistance", encodeFloat(value.standoffDistance)}};
}

template <>
SplitMix64 fromJson<SplitMix64>(const json& j) {
    const json& state = field(requireObject(j, "SplitMix64"), "state");
    // Only a JSON unsigned integer is accepted. A value such as -1, or one too large for 64 bits,
    // is still a number and is reported as dataCorrupted; a non-number is reported as
    // typeMismatch.
    if (state.is_number_unsigned()) {
        return SplitMix64{state.get<std::uint64_t>()};
    }
    if (state.is_number()) {
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Parsed JSON number does not fit in UInt64.");
    }
    // mismatch never returns, so the function needs no final return.
    mismatch("UInt64", state);
}

template <>
BotDifficulty fromJson<BotDifficulty>(const json& j) {
    const json& object = requireObject(j, "BotDifficulty");
    const json& name = field(object, "name");
    if (!name.is_string()) {
        mismatch("String", name);
    }
    // The name is checked before any float key, so a bad name is reported first. The float fields
    // are then read front to back, because a braced initialiser evaluates its elements in order.
    return BotDifficulty{name.get<std::string>(),
                         floatField(object, "turretResponsiveness"),
                         floatField(object, "aimError"),
                         floatField(object, "fireInterval"),
                         floatField(object, "speed"),
                         floatField(object, "standoffDistance")};
}

}  // namespace rf
