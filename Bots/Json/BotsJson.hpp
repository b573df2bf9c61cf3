#pragma once

// The keyed JSON form of the bots' records, in the simulation records' convention: an object
// keyed by the field names, every key required on decoding, failures thrown as
// JsonDecodingError / JsonEncodingError.

#include <nlohmann/json.hpp>

#include "Bots/BotDifficulty.hpp"
#include "Bots/SplitMix64.hpp"
#include "TankSimulation/Json/SimulationJson.hpp"

namespace rf {

// {"state": <unsigned 64-bit>}
nlohmann::json toJson(const SplitMix64& value);
// {"name", "turretResponsiveness", "aimError", "fireInterval", "speed", "standoffDistance"}
nlohmann::json toJson(const BotDifficulty& value);

template <>
SplitMix64 fromJson<SplitMix64>(const nlohmann::json& json);
template <>
BotDifficulty fromJson<BotDifficulty>(const nlohmann::json& json);

}  // namespace rf
