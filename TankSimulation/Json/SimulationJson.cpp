/*
 * Converts the simulation's value types to and from nlohmann::json. The toJson overloads build
 * objects key by key and send every float through encodeFloat, which refuses non-finite values.
 * Each fromJson specialization first requires an object, then reads each key through field. field
 * splits a missing key from an explicit null via requiredValue and hands the value to decodeValue.
 * decodeValue routes numbers, bools, vectors and arrays to dedicated decoders and everything else
 * back to a fromJson specialization. Every decoding failure throws JsonDecodingError with a kind
 * and a message. Enumerations with payloads are objects holding exactly one case key. World and
 * WorldSnapshot share the snapshot key helpers.
 */
#include "TankSimulation/Json/SimulationJson.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rf {

using json = nlohmann::json;

namespace {

std::string_view kindName(JsonDecodingError::Kind kind) {
    switch (kind) {
    case JsonDecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case JsonDecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case JsonDecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case JsonDecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "dataCorrupted";
}

[[noreturn]] void fail(JsonDecodingError::Kind kind, std::string text) {
    throw JsonDecodingError(kind, std::move(text));
}

// found.type_name() is the JSON type seen, such as "string" or "null", so the message names both
// sides.
[[noreturn]] void mismatch(std::string_view expected, const json& found) {
    fail(JsonDecodingError::Kind::typeMismatch, "Expected to decode " + std::string(expected) +
                                                    " but found " + found.type_name() +
                                                    " instead.");
}

}  // namespace

namespace JsonCoding {

json encodeFloat(float value) {
    if (!std::isfinite(value)) throw JsonEncodingError(JsonEncodingError::Kind::invalidValue);
    // Widening float to double is exact, so decodeFloat gives back the same float.
    return json(static_cast<double>(value));
}

const json& requireObject(const json& j, std::string_view type) {
    if (!j.is_object()) mismatch(type, j);
    return j;
}

// An absent key and an explicit null are reported as different kinds: keyNotFound and
// valueNotFound.
const json& requiredValue(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        fail(JsonDecodingError::Kind::keyNotFound,
             std::string("No value associated with key \"") + key + "\".");
    }
    if (found->is_null()) {
        fail(JsonDecodingError::Kind::valueNotFound,
             std::string("Expected a value for key \"") + key + "\" but found null instead.");
    }
    return *found;
}

float decodeFloat(const json& j) {
    if (!j.is_number()) mismatch("Float", j);
    const double d = j.get<double>();
    // Converting a double beyond the float range would be undefined; refuse it instead.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        fail(JsonDecodingError::Kind::dataCorrupted, "Parsed JSON number does not fit in Float.");
    }
    return static_cast<float>(d);
}

// Only non-negative integers are accepted. -1 and 2.0 are numbers of the wrong kind and give
// dataCorrupted, while "5" gives typeMismatch.
std::uint64_t decodeUInt(const json& j) {
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer() || j.is_number()) {
        fail(JsonDecodingError::Kind::dataCorrupted, "Parsed JSON number does not fit in UInt64.");
    }
    mismatch("UInt64", j);
}

std::string decodeString(const json& j) {
    if (!j.is_string()) mismatch("String", j);
    return j.get<std::string>();
}

}  // namespace JsonCoding

namespace {

// ---- encoding

using JsonCoding::decodeFloat;
using JsonCoding::decodeUInt;
using JsonCoding::encodeFloat;
using JsonCoding::requireObject;

// Vectors are written as bare arrays of components, in the order x, y (and z), which
// decodeComponents reads back.
json encode(Vec2 v) { return json::array({encodeFloat(v.x), encodeFloat(v.y)}); }
json encode(Vec3 v) { return json::array({encodeFloat(v.x), encodeFloat(v.y), encodeFloat(v.z)}); }

// Elements keep their order, and each one uses the toJson overload for T.
template <typename T>
json encodeArray(const std::vector<T>& values) {
    json array = json::array();
    for (const T& v : values) array.push_back(toJson(v));
    return array;
}

// ---- decoding

template <typename T>
T decodeValue(const json& j);

template <typename T>
T field(const json& object, const char* key) {
    return decodeValue<T>(JsonCoding::requiredValue(object, key));
}

// Unlike field, an absent key and a null are treated alike here, as no value. A present, non-null
// value must still decode.
template <typename T>
std::optional<T> optionalField(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return decodeValue<T>(*found);
}

// The library stores non-negative integers as unsigned. Those above the int64 maximum, such as
// 9223372036854775808, therefore fail with dataCorrupted rather than wrapping.
std::int64_t decodeInt(const json& j) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(JsonDecodingError::Kind::dataCorrupted,
                 "Parsed JSON number does not fit in Int64.");
        }
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number())
        fail(JsonDecodingError::Kind::dataCorrupted, "Parsed JSON number does not fit in Int64.");
    mismatch("Int64", j);
}

template <typename T>
std::vector<T> decodeArray(const json& j) {
    if (!j.is_array()) mismatch("Array", j);
    std::vector<T> values;
    values.reserve(j.size());
    for (const json& element : j) {
        // A null element fails here with valueNotFound instead of reaching the element decoder.
        if (element.is_null()) {
            fail(JsonDecodingError::Kind::valueNotFound,
                 "Expected an array element but found null instead.");
        }
        values.push_back(decodeValue<T>(element));
    }
    return values;
}

template <std::size_t N>
std::array<float, N> decodeComponents(const json& j) {
    if (!j.is_array()) mismatch("Array", j);
    // Arrays shorter than N fail, while extra elements are ignored: [1, 2, 3] read as Vec2 gives
    // (1, 2).
    if (j.size() < N) fail(JsonDecodingError::Kind::valueNotFound, "Unkeyed container is at end.");
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        if (j[i].is_null())
            fail(JsonDecodingError::Kind::valueNotFound, "Expected Float but found null instead.");
        values[i] = decodeFloat(j[i]);
    }
    return values;
}

// An enumeration with payload cases: exactly one known key, the case's name.
std::string_view onlyCase(const json& j, std::string_view type,
                          std::initializer_list<std::string_view> cases) {
    requireObject(j, type);
    std::optional<std::string_view> found;
    std::size_t known = 0;
    // Only the listed case names are counted, so unknown extra keys are ignored. {} and an object
    // holding both cases fail with typeMismatch. When known is 1, found is always set.
    for (std::string_view name : cases) {
        if (j.contains(name)) {
            found = name;
            ++known;
        }
    }
    if (known != 1) {
        fail(JsonDecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    return *found;
}

// The vector branches are listed by element type. Any other T falls through to a fromJson
// specialization, which is how field<TankID> and field<LifeState> reach the decoders below.
template <typename T>
T decodeValue(const json& j) {
    if constexpr (std::is_same_v<T, float>) {
        return decodeFloat(j);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return decodeInt(j);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return decodeUInt(j);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) mismatch("Bool", j);
        return j.get<bool>();
    } else if constexpr (std::is_same_v<T, Vec2>) {
        const auto c = decodeComponents<2>(j);
        return Vec2{c[0], c[1]};
    } else if constexpr (std::is_same_v<T, Vec3>) {
        const auto c = decodeComponents<3>(j);
        return Vec3{c[0], c[1], c[2]};
    } else if constexpr (std::is_same_v<T, std::vector<Obstacle>>) {
        return decodeArray<Obstacle>(j);
    } else if constexpr (std::is_same_v<T, std::vector<SpawnPoint>>) {
        return decodeArray<SpawnPoint>(j);
    } else if constexpr (std::is_same_v<T, std::vector<Tank>>) {
        return decodeArray<Tank>(j);
    } else if constexpr (std::is_same_v<T, std::vector<Shell>>) {
        return decodeArray<Shell>(j);
    } else {
        return fromJson<T>(j);
    }
}

// Braced initialisation runs front to back. The first missing key in the order tick, elapsed,
// phase, round, nextShellID, tanks, shells is the one reported. Other keys in the object are
// ignored.
WorldSnapshot decodeSnapshotFields(const json& o) {
    return {field<std::uint64_t>(o, "tick"),       field<float>(o, "elapsed"),
            field<MatchPhase>(o, "phase"),         field<std::int64_t>(o, "round"),
            field<std::int64_t>(o, "nextShellID"), field<std::vector<Tank>>(o, "tanks"),
            field<std::vector<Shell>>(o, "shells")};
}

// Keys are stored in nlohmann::json's ordered map, so they come out alphabetically whatever order
// they are set in here.
void encodeSnapshotFields(json& o, std::uint64_t tick, float elapsed, const MatchPhase& phase,
                          std::int64_t round, std::int64_t nextShellID,
                          const std::vector<Tank>& tanks, const std::vector<Shell>& shells) {
    o["tick"] = tick;
    o["elapsed"] = encodeFloat(elapsed);
    o["phase"] = toJson(phase);
    o["round"] = round;
    o["nextShellID"] = nextShellID;
    o["tanks"] = encodeArray(tanks);
    o["shells"] = encodeArray(shells);
}

}  // namespace

// safe_ carries only the kind, for example "JsonDecodingError.keyNotFound", and none of the key
// names or values from the input that debugDescription may hold.
JsonDecodingError::JsonDecodingError(Kind kind, std::string debugDescription)
    : kind_(kind),
      debugDescription_(std::move(debugDescription)),
      safe_("JsonDecodingError." + std::string(kindName(kind))) {}

// ---- toJson

json toJson(const TankID& v) { return {{"rawValue", v.rawValue}}; }
// IDs are wrapped in an object under "rawValue" rather than written as a bare integer, matching
// fromJson<TankID> and fromJson<ShellID>.
json toJson(const ShellID& v) { return {{"rawValue", v.rawValue}}; }

json toJson(const OrientedBox& v) {
    return {{"center", encode(v.center)},
            {"halfExtents", encode(v.halfExtents)},
            {"yaw", encodeFloat(v.yaw)}};
}

json toJson(const SpawnPoint& v) {
    return {{"position", encode(v.position)}, {"heading", encodeFloat(v.heading)}};
}

// The shape is written as its raw string, which fromJson<Obstacle> maps back through
// obstacleShapeFromRawValue.
json toJson(const Obstacle& v) {
    return {{"id", v.id},
            {"shape", std::string(rawValue(v.shape))},
            {"center", encode(v.center)},
            {"size", encode(v.size)},
            {"yaw", encodeFloat(v.yaw)}};
}

json toJson(const Arena& v) {
    return {{"size", encode(v.size)},
            {"wallHeight", encodeFloat(v.wallHeight)},
            {"obstacles", encodeArray(v.obstacles)},
            {"spawnPoints", encodeArray(v.spawnPoints)}};
}

// Unlike the other types, ArenaSize is a bare string, not an object.
json toJson(const ArenaSize& v) { return std::string(v.rawValue()); }

// Destroyed exactly when respawnIn has a value, giving for example {"destroyed": {"respawnIn":
// 2.5}}. The alive case carries an empty object so that onlyCase finds one key.
json toJson(const LifeState& v) {
    if (const auto respawnIn = v.respawnIn()) {
        return {{"destroyed", {{"respawnIn", encodeFloat(*respawnIn)}}}};
    }
    return {{"alive", json::object()}};
}

json toJson(const Tank& v) {
    return {{"id", toJson(v.id)},
            {"team", v.team},
            {"position", encode(v.position)},
            {"hullHeading", encodeFloat(v.hullHeading)},
            {"turretHeading", encodeFloat(v.turretHeading)},
            {"speed", encodeFloat(v.speed)},
            {"fireCooldown", encodeFloat(v.fireCooldown)},
            {"health", v.health},
            {"life", toJson(v.life)},
            {"protection", encodeFloat(v.protection)},
            {"kills", v.kills},
            {"deaths", v.deaths}};
}

json toJson(const Shell& v) {
    return {{"id", toJson(v.id)},
            {"owner", toJson(v.owner)},
            {"position", encode(v.position)},
            {"velocity", encode(v.velocity)},
            {"age", encodeFloat(v.age)}};
}

json toJson(const TankCommand& v) {
    return {{"throttle", encodeFloat(v.throttle)},
            {"steer", encodeFloat(v.steer)},
            {"turretRate", encodeFloat(v.turretRate)},
            {"turretDelta", encodeFloat(v.turretDelta)},
            {"fire", v.fire}};
}

json toJson(const TankTuning& v) {
    return {{"maxForwardSpeed", encodeFloat(v.maxForwardSpeed)},
            {"maxReverseSpeed", encodeFloat(v.maxReverseSpeed)},
            {"acceleration", encodeFloat(v.acceleration)},
            {"braking", encodeFloat(v.braking)},
            {"hullTurnRate", encodeFloat(v.hullTurnRate)},
            {"turretTurnRate", encodeFloat(v.turretTurnRate)},
            {"collisionRadius", encodeFloat(v.collisionRadius)},
            {"barrelLength", encodeFloat(v.barrelLength)},
            {"barrelHeight", encodeFloat(v.barrelHeight)},
            {"shellSpeed", encodeFloat(v.shellSpeed)},
            {"shellLifetime", encodeFloat(v.shellLifetime)},
            {"fireInterval", encodeFloat(v.fireInterval)},
            {"maxHealth", v.maxHealth},
            {"shellDamage", v.shellDamage},
            {"respawnDelay", encodeFloat(v.respawnDelay)},
            {"spawnProtection", encodeFloat(v.spawnProtection)}};
}

json toJson(const MatchRules& v) {
    return {{"killTarget", v.killTarget}, {"timeLimit", encodeFloat(v.timeLimit)}};
}

// A finished match without a winner encodes as {"over": {}}, and optionalField decodes that back
// to no winner.
json toJson(const MatchPhase& v) {
    if (!v.isOver()) return {{"playing", json::object()}};
    json payload = json::object();
    if (const auto winner = v.winner()) payload["winner"] = toJson(*winner);
    return {{"over", payload}};
}

json toJson(const ScoreEntry& v) {
    return {{"id", toJson(v.id)}, {"team", v.team}, {"kills", v.kills}, {"deaths", v.deaths}};
}

json toJson(const WorldSnapshot& v) {
    json o = json::object();
    encodeSnapshotFields(o, v.tick, v.elapsed, v.phase, v.round, v.nextShellID, v.tanks, v.shells);
    return o;
}

// The snapshot keys sit beside arena, tuning and rules at the same level, so
// fromJson<WorldSnapshot> also accepts a World object.
json toJson(const World& v) {
    json o = {{"arena", toJson(v.arena)}, {"tuning", toJson(v.tuning)}, {"rules", toJson(v.rules)}};
    encodeSnapshotFields(o, v.tick, v.elapsed, v.phase, v.round, v.nextShellID, v.tanks, v.shells);
    return o;
}

// ---- fromJson

template <>
TankID fromJson<TankID>(const json& j) {
    return TankID{field<std::int64_t>(requireObject(j, "TankID"), "rawValue")};
}

template <>
ShellID fromJson<ShellID>(const json& j) {
    return ShellID{field<std::int64_t>(requireObject(j, "ShellID"), "rawValue")};
}

template <>
OrientedBox fromJson<OrientedBox>(const json& j) {
    const json& o = requireObject(j, "OrientedBox");
    return {field<Vec2>(o, "center"), field<Vec2>(o, "halfExtents"), field<float>(o, "yaw")};
}

template <>
SpawnPoint fromJson<SpawnPoint>(const json& j) {
    const json& o = requireObject(j, "SpawnPoint");
    return {field<Vec2>(o, "position"), field<float>(o, "heading")};
}

template <>
Obstacle fromJson<Obstacle>(const json& j) {
    const json& o = requireObject(j, "Obstacle");
    const auto id = field<std::int64_t>(o, "id");
    // The shape is read by hand, so a null shape reports typeMismatch rather than the
    // valueNotFound that field would give. An unknown name reports dataCorrupted. id is read
    // first, so its errors come first.
    const auto shapeIt = o.find("shape");
    if (shapeIt == o.end())
        fail(JsonDecodingError::Kind::keyNotFound, "No value associated with key \"shape\".");
    if (!shapeIt->is_string()) mismatch("String", *shapeIt);
    const auto shape = obstacleShapeFromRawValue(shapeIt->get<std::string>());
    if (!shape)
        fail(JsonDecodingError::Kind::dataCorrupted,
             "Cannot initialize Shape from invalid String value.");
    return {id, *shape, field<Vec2>(o, "center"), field<Vec3>(o, "size"), field<float>(o, "yaw")};
}

template <>
Arena fromJson<Arena>(const json& j) {
    const json& o = requireObject(j, "Arena");
    return Arena{field<Vec2>(o, "size"), field<float>(o, "wallHeight"),
                 field<std::vector<Obstacle>>(o, "obstacles"),
                 field<std::vector<SpawnPoint>>(o, "spawnPoints")};
}

template <>
ArenaSize fromJson<ArenaSize>(const json& j) {
    if (!j.is_string()) mismatch("String", j);
    const auto size = ArenaSize::fromRawValue(j.get<std::string>());
    if (!size)
        fail(JsonDecodingError::Kind::dataCorrupted,
             "Cannot initialize ArenaSize from invalid String value.");
    return *size;
}

template <>
LifeState fromJson<LifeState>(const json& j) {
    // onlyCase has checked that the chosen key exists before j is indexed. The payload must be an
    // object, so {"alive": null} fails, but its contents are ignored.
    if (onlyCase(j, "LifeState", {"alive", "destroyed"}) == "alive") {
        requireObject(j["alive"], "LifeState.alive");
        return LifeState::alive();
    }
    return LifeState::destroyed(
        field<float>(requireObject(j["destroyed"], "LifeState.destroyed"), "respawnIn"));
}

template <>
Tank fromJson<Tank>(const json& j) {
    const json& o = requireObject(j, "Tank");
    // Braces read the fields front to back, so the first missing key is the one reported.
    return Tank{field<TankID>(o, "id"),           field<std::int64_t>(o, "team"),
                field<Vec2>(o, "position"),       field<float>(o, "hullHeading"),
                field<float>(o, "turretHeading"), field<float>(o, "speed"),
                field<float>(o, "fireCooldown"),  field<std::int64_t>(o, "health"),
                field<LifeState>(o, "life"),      field<float>(o, "protection"),
                field<std::int64_t>(o, "kills"),  field<std::int64_t>(o, "deaths")};
}

template <>
Shell fromJson<Shell>(const json& j) {
    const json& o = requireObject(j, "Shell");
    return Shell{field<ShellID>(o, "id"), field<TankID>(o, "owner"), field<Vec2>(o, "position"),
                 field<Vec2>(o, "velocity"), field<float>(o, "age")};
}

template <>
TankCommand fromJson<TankCommand>(const json& j) {
    const json& o = requireObject(j, "TankCommand");
    return {field<float>(o, "throttle"), field<float>(o, "steer"), field<float>(o, "turretRate"),
            field<float>(o, "turretDelta"), field<bool>(o, "fire")};
}

template <>
TankTuning fromJson<TankTuning>(const json& j) {
    const json& o = requireObject(j, "TankTuning");
    // Separate statements keep the reading order fixed, so the first missing key in listed order
    // is the one reported.
    TankTuning t;
    t.maxForwardSpeed = field<float>(o, "maxForwardSpeed");
    t.maxReverseSpeed = field<float>(o, "maxReverseSpeed");
    t.acceleration = field<float>(o, "acceleration");
    t.braking = field<float>(o, "braking");
    t.hullTurnRate = field<float>(o, "hullTurnRate");
    t.turretTurnRate = field<float>(o, "turretTurnRate");
    t.collisionRadius = field<float>(o, "collisionRadius");
    t.barrelLength = field<float>(o, "barrelLength");
    t.barrelHeight = field<float>(o, "barrelHeight");
    t.shellSpeed = field<float>(o, "shellSpeed");
    t.shellLifetime = field<float>(o, "shellLifetime");
    t.fireInterval = field<float>(o, "fireInterval");
    t.maxHealth = field<std::int64_t>(o, "maxHealth");
    t.shellDamage = field<std::int64_t>(o, "shellDamage");
    t.respawnDelay = field<float>(o, "respawnDelay");
    t.spawnProtection = field<float>(o, "spawnProtection");
    return t;
}

template <>
MatchRules fromJson<MatchRules>(const json& j) {
    const json& o = requireObject(j, "MatchRules");
    return {field<std::int64_t>(o, "killTarget"), field<float>(o, "timeLimit")};
}

template <>
MatchPhase fromJson<MatchPhase>(const json& j) {
    if (onlyCase(j, "MatchPhase", {"playing", "over"}) == "playing") {
        requireObject(j["playing"], "MatchPhase.playing");
        return MatchPhase::playing();
    }
    // The winner key may be absent or null, and both mean no winner.
    return MatchPhase::over(
        optionalField<TankID>(requireObject(j["over"], "MatchPhase.over"), "winner"));
}

template <>
ScoreEntry fromJson<ScoreEntry>(const json& j) {
    const json& o = requireObject(j, "ScoreEntry");
    return {field<TankID>(o, "id"), field<std::int64_t>(o, "team"), field<std::int64_t>(o, "kills"),
            field<std::int64_t>(o, "deaths")};
}

template <>
WorldSnapshot fromJson<WorldSnapshot>(const json& j) {
    return decodeSnapshotFields(requireObject(j, "WorldSnapshot"));
}

template <>
World fromJson<World>(const json& j) {
    const json& o = requireObject(j, "World");
    // Arena, tuning and rules are decoded before the snapshot fields, so their errors are reported
    // first. The arena is then moved into the World.
    Arena arena = field<Arena>(o, "arena");
    const TankTuning tuning = field<TankTuning>(o, "tuning");
    const MatchRules rules = field<MatchRules>(o, "rules");
    return World(std::move(arena), tuning, rules, decodeSnapshotFields(o));
}

}  // namespace rf
