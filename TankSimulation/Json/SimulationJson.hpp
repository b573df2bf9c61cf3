#pragma once

// The keyed JSON form of the simulation records: an object per record keyed by its field
// names, every key required on decoding (unknown keys are ignored); identifiers as
// {"rawValue": n}; vectors as arrays of their components; raw-value enumerations as their
// string; payload enumerations as an object with exactly one known key, the case's name.
// Nothing in the game's own data flow uses this form; the network uses the binary one.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Logging/ErrorDescription.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

// Reading a record from JSON failed. debugDescription() says why in words fixed by this
// code (key and type names only); what() gives the log-safe "JsonDecodingError.<case>".
class JsonDecodingError final : public std::exception, public SafeLoggable {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    JsonDecodingError(Kind kind, std::string debugDescription);

    Kind kind() const { return kind_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const char* what() const noexcept override { return safe_.c_str(); }
    std::string safeDescription() const override { return safe_; }

private:
    Kind kind_;
    std::string debugDescription_;
    std::string safe_;
};

// Writing a record failed: a float that JSON cannot hold (NaN or an infinity).
class JsonEncodingError final : public std::exception, public SafeLoggable {
public:
    enum class Kind { invalidValue };

    explicit JsonEncodingError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return "JsonEncodingError.invalidValue"; }
    std::string safeDescription() const override { return what(); }

private:
    Kind kind_;
};

// Building blocks of the keyed form, for the records of other modules; they throw the same
// errors with the same texts.
namespace JsonCoding {
nlohmann::json encodeFloat(float value);
const nlohmann::json& requireObject(const nlohmann::json& json, std::string_view type);
// The value under `key`; missing or null is an error.
const nlohmann::json& requiredValue(const nlohmann::json& object, const char* key);
float decodeFloat(const nlohmann::json& json);
std::uint64_t decodeUInt(const nlohmann::json& json);
std::string decodeString(const nlohmann::json& json);
}  // namespace JsonCoding

nlohmann::json toJson(const TankID& value);
nlohmann::json toJson(const ShellID& value);
nlohmann::json toJson(const OrientedBox& value);
nlohmann::json toJson(const SpawnPoint& value);
nlohmann::json toJson(const Obstacle& value);
nlohmann::json toJson(const Arena& value);
nlohmann::json toJson(const ArenaSize& value);
nlohmann::json toJson(const LifeState& value);
nlohmann::json toJson(const Tank& value);
nlohmann::json toJson(const Shell& value);
nlohmann::json toJson(const TankCommand& value);
nlohmann::json toJson(const TankTuning& value);
nlohmann::json toJson(const MatchRules& value);
nlohmann::json toJson(const MatchPhase& value);
nlohmann::json toJson(const ScoreEntry& value);
nlohmann::json toJson(const WorldSnapshot& value);
nlohmann::json toJson(const World& value);

// Decodes one of the records above; throws JsonDecodingError.
template <typename T>
T fromJson(const nlohmann::json& json);

template <>
TankID fromJson<TankID>(const nlohmann::json& json);
template <>
ShellID fromJson<ShellID>(const nlohmann::json& json);
template <>
OrientedBox fromJson<OrientedBox>(const nlohmann::json& json);
template <>
SpawnPoint fromJson<SpawnPoint>(const nlohmann::json& json);
template <>
Obstacle fromJson<Obstacle>(const nlohmann::json& json);
template <>
Arena fromJson<Arena>(const nlohmann::json& json);
template <>
ArenaSize fromJson<ArenaSize>(const nlohmann::json& json);
template <>
LifeState fromJson<LifeState>(const nlohmann::json& json);
template <>
Tank fromJson<Tank>(const nlohmann::json& json);
template <>
Shell fromJson<Shell>(const nlohmann::json& json);
template <>
TankCommand fromJson<TankCommand>(const nlohmann::json& json);
template <>
TankTuning fromJson<TankTuning>(const nlohmann::json& json);
template <>
MatchRules fromJson<MatchRules>(const nlohmann::json& json);
template <>
MatchPhase fromJson<MatchPhase>(const nlohmann::json& json);
template <>
ScoreEntry fromJson<ScoreEntry>(const nlohmann::json& json);
template <>
WorldSnapshot fromJson<WorldSnapshot>(const nlohmann::json& json);
template <>
World fromJson<World>(const nlohmann::json& json);

}  // namespace rf
