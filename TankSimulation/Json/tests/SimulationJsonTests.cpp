/*
 * Checks the keyed JSON form of the simulation records. Whole worlds, snapshots and smaller
 * records must round-trip to equal values, including through text. Chosen records must encode to
 * exact JSON shapes. Malformed input must fail with the expected error kind and, where given, the
 * exact debug text. Non-finite floats must refuse to encode.
 */
#include <functional>
#include <limits>

#include "TankSimulation/Json/SimulationJson.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

using json = nlohmann::json;

// A world whose tanks, shells, lives and phase are off their defaults. Tank 0 is driven and fires
// for 90 steps, one tank is destroyed, and the match is over with a winner, so both cases of each
// payload enumeration appear in the encoding.
World busyWorld() {
    World world(Arena(ArenaSize::small), TankTuning::standard, {5, 120.5f}, 4);
    for (int i = 0; i < 90; ++i) world.step({{TankID{0}, {1, 0.3f, 0.2f, 0.01f, true}}});
    world.tanks[2].life = LifeState::destroyed(1.25f);
    world.tanks[1].kills = 2;
    world.shells.emplace_back(ShellID{99}, TankID{3}, Vec2{0.1f, -7.25f}, Vec2{30.5f, -2}, 0.3f);
    world.phase = MatchPhase::over(TankID{1});
    return world;
}

// Going through dump() and parse() checks that the floats survive being written as text, not just
// the in-memory JSON value.
TEST(SimulationJsonTest, WorldRoundTripsExactly) {
    const World world = busyWorld();
    // Guards against the shell comparison passing only because there are no shells.
    ASSERT_FALSE(world.shells.empty());
    const json encoded = toJson(world);
    EXPECT_EQ(fromJson<World>(json::parse(encoded.dump())), world);
    EXPECT_EQ(fromJson<WorldSnapshot>(json::parse(toJson(world.snapshot()).dump())),
              world.snapshot());
    EXPECT_EQ(fromJson<TankTuning>(toJson(TankTuning::standard)), TankTuning::standard);
    const TankCommand command{0.1f, -1, 0.5f, 0.003f, true};
    EXPECT_EQ(fromJson<TankCommand>(toJson(command)), command);
    const ScoreEntry entry{TankID{3}, 3, 4, 5};
    EXPECT_EQ(fromJson<ScoreEntry>(toJson(entry)), entry);
    const OrientedBox box{{1, 2}, {3, 4}, 0.5f};
    EXPECT_EQ(fromJson<OrientedBox>(toJson(box)), box);
}

TEST(SimulationJsonTest, KeyedForms) {
    EXPECT_EQ(toJson(TankID{3}), json::parse(R"({"rawValue":3})"));
    // A draw encodes as an empty "over" object; the winner key is left out rather than written as
    // null.
    EXPECT_EQ(toJson(MatchPhase::over(std::nullopt)), json::parse(R"({"over":{}})"));
    EXPECT_EQ(toJson(MatchPhase::over(TankID{2})),
              json::parse(R"({"over":{"winner":{"rawValue":2}}})"));
    EXPECT_EQ(toJson(MatchPhase::playing()), json::parse(R"({"playing":{}})"));
    EXPECT_EQ(toJson(LifeState::alive()), json::parse(R"({"alive":{}})"));
    EXPECT_EQ(toJson(LifeState::destroyed(1.5f)),
              json::parse(R"({"destroyed":{"respawnIn":1.5}})"));
    EXPECT_EQ(toJson(ArenaSize(ArenaSize::large)), json("large"));
    EXPECT_EQ(toJson(SpawnPoint{{1, 2}, 0.5f}),
              json::parse(R"({"position":[1.0,2.0],"heading":0.5})"));
    // Relies on the fifth obstacle of the standard arena being a 7 by 9 by 7 pyramid.
    const json obstacle = toJson(Arena::standard().obstacles[4]);
    EXPECT_EQ(obstacle["shape"], "pyramid");
    EXPECT_EQ(obstacle["size"], json::parse("[7.0,9.0,7.0]"));
    // Unknown keys are ignored; an over phase without a winner decodes as a draw.
    EXPECT_EQ(fromJson<MatchPhase>(json::parse(R"({"over":{},"x":1})")),
              MatchPhase::over(std::nullopt));
}

// One malformed input, the error kind it must raise, and optionally the exact debugDescription.
struct DecodeFailure {
    const char* name;
    std::function<void()> decode;
    JsonDecodingError::Kind kind;
    const char* description;  // empty: not checked
};

TEST(SimulationJsonTest, DecodingFailures) {
    using Kind = JsonDecodingError::Kind;
    // Payload enumerations give the same text for two keys, none, or only unknown ones.
    const char* oneKey = "Invalid number of keys found, expected one.";
    // Each input is a valid encoding with keys erased, so the erased keys are the only fault.
    json tuningMissingKey = toJson(TankTuning::standard);
    tuningMissingKey.erase("spawnProtection");
    // With both "team" and "deaths" gone, only "team" must be reported, so the check depends on
    // the order in which the decoder reads keys.
    json tankMissingKeys = toJson(Tank(TankID{1}, 1, {2, 3}, 0.5f, 3));
    tankMissingKeys.erase("team");
    tankMissingKeys.erase("deaths");
    json shellMissingKeys = toJson(Shell(ShellID{4}, TankID{1}, {2, 3}, {0, 45}));
    shellMissingKeys.erase("owner");
    shellMissingKeys.erase("age");
    json badShape = toJson(Arena::standard().obstacles[0]);
    badShape["shape"] = "cone";
    // A value that has the right JSON type but cannot fit the record counts as dataCorrupted:
    // 1e300 as a float, 1.5 as an id. A null or absent element counts as valueNotFound.
    const DecodeFailure cases[] = {
        {"phase with two keys",
         [] { fromJson<MatchPhase>(json::parse(R"({"playing":{},"over":{}})")); },
         Kind::typeMismatch, oneKey},
        {"phase with no key", [] { fromJson<MatchPhase>(json::object()); }, Kind::typeMismatch,
         oneKey},
        {"phase with an unknown key", [] { fromJson<MatchPhase>(json::parse(R"({"won":{}})")); },
         Kind::typeMismatch, oneKey},
        {"life with two keys",
         [] { fromJson<LifeState>(json::parse(R"({"alive":{},"destroyed":{"respawnIn":1}})")); },
         Kind::typeMismatch, oneKey},
        {"tuning missing a key", [&] { fromJson<TankTuning>(tuningMissingKey); }, Kind::keyNotFound,
         "No value associated with key \"spawnProtection\"."},
        {"tank missing two keys: the first is reported", [&] { fromJson<Tank>(tankMissingKeys); },
         Kind::keyNotFound, "No value associated with key \"team\"."},
        {"shell missing two keys: the first is reported",
         [&] { fromJson<Shell>(shellMissingKeys); }, Kind::keyNotFound,
         "No value associated with key \"owner\"."},
        {"unknown shape", [&] { fromJson<Obstacle>(badShape); }, Kind::dataCorrupted, ""},
        {"unknown arena size", [] { fromJson<ArenaSize>(json("huge")); }, Kind::dataCorrupted, ""},
        {"bare tank id", [] { fromJson<TankID>(json(3)); }, Kind::typeMismatch, ""},
        {"float as text",
         [] { fromJson<MatchRules>(json::parse(R"({"killTarget":1,"timeLimit":"x"})")); },
         Kind::typeMismatch, ""},
        {"float out of range",
         [] { fromJson<MatchRules>(json::parse(R"({"killTarget":1,"timeLimit":1e300})")); },
         Kind::dataCorrupted, ""},
        {"fractional integer", [] { fromJson<TankID>(json::parse(R"({"rawValue":1.5})")); },
         Kind::dataCorrupted, ""},
        {"null field", [] { fromJson<TankID>(json::parse(R"({"rawValue":null})")); },
         Kind::valueNotFound, ""},
        {"short vector",
         [] { fromJson<SpawnPoint>(json::parse(R"({"position":[1],"heading":0})")); },
         Kind::valueNotFound, ""},
    };
    // Only JsonDecodingError is caught; any other exception escapes and fails the test.
    for (const auto& c : cases) {
        try {
            c.decode();
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const JsonDecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            // Tests the first character, so an empty description skips the text check.
            if (*c.description) {
                EXPECT_EQ(e.debugDescription(), c.description) << c.name;
            }
            EXPECT_EQ(e.what(), e.safeDescription());
        }
    }
}

// A NaN field must make encoding throw, instead of writing a value that JSON cannot hold.
TEST(SimulationJsonTest, NonFiniteFloatsDoNotEncode) {
    MatchRules rules;
    rules.timeLimit = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(toJson(rules), JsonEncodingError);
    // what() is built from the kind alone; the debug text "x" does not appear in it.
    EXPECT_STREQ("JsonDecodingError.typeMismatch",
                 JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "x").what());
}

}  // namespace
}  // namespace rf
