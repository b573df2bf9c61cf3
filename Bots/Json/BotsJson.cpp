/*
 * Encodes the generator state and the difficulty records as objects keyed by field name, and
 * decodes them with the shared JsonCoding helpers. Those helpers do the type and presence checks
 * and raise the errors.
 */
#include "Bots/Json/BotsJson.hpp"

#include <string>

namespace rf {

using json = nlohmann::json;

using JsonCoding::decodeFloat;
using JsonCoding::encodeFloat;
using JsonCoding::requiredValue;
using JsonCoding::requireObject;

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
    // The object check runs before the key lookup, and the state is then decoded as an unsigned
    // 64-bit value.
    return SplitMix64{
        JsonCoding::decodeUInt(requiredValue(requireObject(j, "SplitMix64"), "state"))};
}

template <>
BotDifficulty fromJson<BotDifficulty>(const json& j) {
    const json& object = requireObject(j, "BotDifficulty");
    // Each float key goes through the same required-value lookup and float decoding; the lambda
    // only shortens the list below.
    const auto number = [&object](const char* key) {
        return decodeFloat(requiredValue(object, key));
    };
    // Braced initialisation reads the keys front to back, so the first missing one is reported.
    return BotDifficulty{JsonCoding::decodeString(requiredValue(object, "name")),
                         number("turretResponsiveness"),
                         number("aimError"),
                         number("fireInterval"),
                         number("speed"),
                         number("standoffDistance")};
}

}  // namespace rf
