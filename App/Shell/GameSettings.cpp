/*
 * Loads each saved choice from the settings store once, in the constructor, and replaces a missing
 * or unusable value with a fallback. After that, every setter goes through `assign`, which writes
 * the field back through `store` and tells observers only when the value really changed. `key`
 * gives each property its store key, and both reading and writing use it, so one key names one
 * value both ways. The player name is chosen in order: the chosen name, then a stored default
 * name, then a name built from the computer's name or picked at random. A built or random name is
 * saved under its own key, so later launches reuse it.
 */
#include "App/Shell/GameSettings.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include "App/Shell/SettingsStore.hpp"
#include "Logging/AsciiCharacters.hpp"
#include "TankNetworking/Sessions/SecureRandom.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "TankSimulation/Text/PlayerNames.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

namespace {

constexpr std::string_view defaultPlayerNameKey = "defaultPlayerName";

// A missing value and a value outside 0..3 both give `normal`. For example, a stored 7 makes
// `sensitivity` return nothing, so the result is `normal`.
GameSettings::Sensitivity readSensitivity(const SettingsStore& defaults, std::string_view key) {
    const auto raw = defaults.integer(key);
    if (!raw) return GameSettings::Sensitivity::normal;
    return GameSettings::sensitivity(*raw).value_or(GameSettings::Sensitivity::normal);
}

// A missing value gives `fallback`, but a value that is present and out of range is moved to the
// nearest edge instead. For example, a stored bot count of 9 becomes 3, and -1 becomes 0.
std::int64_t readClamped(const SettingsStore& defaults, std::string_view key, std::int64_t fallback,
                         std::int64_t low, std::int64_t high) {
    const auto raw = defaults.integer(key);
    return raw ? std::clamp(*raw, low, high) : fallback;
}

// A name as the store holds it, trimmed and cut to the name's limit, each of its characters of
// a bounded size (PlayerName::cut): whatever the file holds, the menus and the game get no more
// than the name field takes.
std::string readName(const SettingsStore& defaults, std::string_view key) {
    const auto stored = defaults.string(key);
    if (!stored) return {};
    // The text is trimmed before the cut so leading whitespace does not use up the limit. It is
    // trimmed again after, since the cut can end on whitespace. An empty result sends the
    // constructor on to its next fallback.
    return text::trimWhitespaceAndNewlines(
        PlayerName::cut(text::trimWhitespaceAndNewlines(*stored)));
}

// The comparison ignores ASCII case only, so "Mac" and "MAC" both match an entry written in lower
// case.
bool isGenericDeviceName(std::string_view trimmed) {
    static constexpr std::array<std::string_view, 8> generic{
        "iphone",           "ipad",       "ipod", "ipod touch", "apple tv",
        "apple vision pro", "vision pro", "mac"};
    return std::any_of(generic.begin(), generic.end(), [&](std::string_view name) {
        return Ascii::equalIgnoringCase(trimmed, name);
    });
}

}  // namespace

// The range check matches the enum's raw values 0..3, so the cast never makes a value with no
// enumerator.
std::optional<GameSettings::Sensitivity> GameSettings::sensitivity(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<Sensitivity>(rawValue);
}

// These strings are the keys saved in the store. Renaming one means a value already saved under
// the old key is no longer read. The final return covers a value outside the enum.
std::string_view GameSettings::key(Property property) {
    switch (property) {
    case Property::mouseSensitivity:
        return "mouseSensitivity";
    case Property::touchSensitivity:
        return "touchSensitivity";
    case Property::stickSensitivity:
        return "stickSensitivity";
    case Property::isMuted:
        return "isMuted";
    case Property::showPerformance:
        return "showPerformance";
    case Property::botCount:
        return "botCount";
    case Property::arenaSize:
        return "arenaSize";
    case Property::drivingMode:
        return "drivingMode";
    case Property::difficultyIndex:
        return "difficultyIndex";
    case Property::shareOnLocalNetwork:
        return "shareOnLocalNetwork";
    case Property::autoAcceptPlayers:
        return "autoAcceptPlayers";
    case Property::playerName:
        return "playerName";
    }
    return {};
}

GameSettings::GameSettings(SettingsStore& defaults, std::optional<std::string> hostName,
                           RandomSource random64)
    : defaults_(defaults) {
    mouseSensitivity_ = readSensitivity(defaults, key(Property::mouseSensitivity));
    touchSensitivity_ = readSensitivity(defaults, key(Property::touchSensitivity));
    stickSensitivity_ = readSensitivity(defaults, key(Property::stickSensitivity));
    isMuted_ = defaults.boolean(key(Property::isMuted));
    showPerformance_ = defaults.boolean(key(Property::showPerformance));
    botCount_ = readClamped(defaults, key(Property::botCount), 2, 0, 3);
    const auto arena = defaults.string(key(Property::arenaSize));
    arenaSize_ =
        arena ? ArenaSize::fromRawValue(*arena).value_or(ArenaSize::small) : ArenaSize::small;
    const auto driving = defaults.string(key(Property::drivingMode));
    // Any stored string other than "tank", or no string at all, gives simple driving.
    drivingMode_ = driving && *driving == "tank" ? DrivingMode::tank : DrivingMode::simple;
    difficultyIndex_ = readClamped(defaults, key(Property::difficultyIndex), 1, 0, 2);
    // This is the one property that defaults to true when absent. Only a value `strictBoolean`
    // accepts can replace that default.
    shareOnLocalNetwork_ =
        defaults.strictBoolean(key(Property::shareOnLocalNetwork)).value_or(true);
    autoAcceptPlayers_ = defaults.boolean(key(Property::autoAcceptPlayers));

    // The chosen name is tried first. The stored default is tried only when the chosen name is
    // missing or trims to nothing.
    playerName_ = readName(defaults, key(Property::playerName));
    if (playerName_.empty()) playerName_ = readName(defaults, defaultPlayerNameKey);
    if (playerName_.empty()) {
        playerName_ = defaultPlayerName(std::move(hostName), random64);
        // Only the generated default is saved here, under its own key; `playerName_` is not
        // stored. This keeps a random name the same across launches until the player picks one.
        defaults.set(defaultPlayerNameKey, playerName_);
    }
}

// A missing file gives no lines, so the code falls through to the host name. The first
// PRETTY_HOSTNAME line that is valid UTF-8 and non-empty wins.
std::string GameSettings::computerName() {
    // The pretty name is what the desktop shows as the computer's name.
    std::ifstream machineInfo("/etc/machine-info");
    std::string line;
    while (std::getline(machineInfo, line)) {
        constexpr std::string_view prefix = "PRETTY_HOSTNAME=";
        // An `rfind` starting at 0 is a starts-with test. Lines that do not begin with the prefix
        // are skipped.
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        // Quotes are removed only when both ends carry the same mark. So `"Den PC"` becomes `Den
        // PC`, while `"Den PC'` is kept as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (text::isValidUtf8(value) && !value.empty()) return value;
    }
    char name[256] = {};
    // Passing one byte less than the buffer, which starts zeroed, keeps a final zero byte even if
    // a long name fills the rest.
    if (::gethostname(name, sizeof(name) - 1) != 0) return {};
    std::string host(name);
    return text::isValidUtf8(host) ? host : std::string();
}

std::string GameSettings::defaultPlayerName(std::optional<std::string> hostName,
                                            const RandomSource& random64) {
    std::string name = hostName ? std::move(*hostName) : computerName();
    // Text that is not valid UTF-8 is emptied, so the cleaned name can equal the fallback and a
    // random name gets picked.
    if (!text::isValidUtf8(name)) name.clear();
    std::string shown = PlayerName::cleaned(name);
    if (shown == PlayerName::fallback || isGenericDeviceName(shown)) {
        if (random64) return PlayerNames::random(random64);
        // Without an injected source, two secure 32-bit draws are joined into 64 bits, the first
        // draw in the high half.
        return PlayerNames::random(
            [] { return (std::uint64_t{SecureRandom::uint32()} << 32) | SecureRandom::uint32(); });
    }
    return shown;
}

// The comparison happens before the move, while `field` still holds the old value. `store` runs on
// every call, even when nothing changed; observers hear only of a real change. Only `==` is needed
// from `T`.
template <typename T>
void GameSettings::assign(T& field, T value, Property property) {
    const bool changed = !(field == value);
    field = std::move(value);
    store(property);
    if (changed) observers_.notify(property);
}

// Each case writes the field's current value in the same form the constructor reads it.
// Sensitivities are saved as the integers 0..3, and the arena size and driving mode as their raw
// strings. Only "tank" is read back as tank driving.
void GameSettings::store(Property property) {
    const std::string_view name = key(property);
    switch (property) {
    case Property::mouseSensitivity:
        defaults_.set(name, static_cast<std::int64_t>(mouseSensitivity_));
        break;
    case Property::touchSensitivity:
        defaults_.set(name, static_cast<std::int64_t>(touchSensitivity_));
        break;
    case Property::stickSensitivity:
        defaults_.set(name, static_cast<std::int64_t>(stickSensitivity_));
        break;
    case Property::isMuted:
        defaults_.set(name, isMuted_);
        break;
    case Property::showPerformance:
        defaults_.set(name, showPerformance_);
        break;
    case Property::botCount:
        defaults_.set(name, botCount_);
        break;
    case Property::arenaSize:
        defaults_.set(name, std::string(arenaSize_.rawValue()));
        break;
    case Property::drivingMode:
        defaults_.set(name, std::string(drivingMode_.rawValue()));
        break;
    case Property::difficultyIndex:
        defaults_.set(name, difficultyIndex_);
        break;
    case Property::shareOnLocalNetwork:
        defaults_.set(name, shareOnLocalNetwork_);
        break;
    case Property::autoAcceptPlayers:
        defaults_.set(name, autoAcceptPlayers_);
        break;
    case Property::playerName:
        defaults_.set(name, playerName_);
        break;
    }
}

void GameSettings::setMouseSensitivity(Sensitivity v) {
    assign(mouseSensitivity_, v, Property::mouseSensitivity);
}
void GameSettings::setTouchSensitivity(Sensitivity v) {
    assign(touchSensitivity_, v, Property::touchSensitivity);
}
void GameSettings::setStickSensitivity(Sensitivity v) {
    assign(stickSensitivity_, v, Property::stickSensitivity);
}
void GameSettings::setIsMuted(bool v) { assign(isMuted_, v, Property::isMuted); }
void GameSettings::setShowPerformance(bool v) {
    assign(showPerformance_, v, Property::showPerformance);
}
void GameSettings::setBotCount(std::int64_t v) { assign(botCount_, v, Property::botCount); }
void GameSettings::setArenaSize(ArenaSize v) { assign(arenaSize_, v, Property::arenaSize); }
void GameSettings::setDrivingMode(DrivingMode v) { assign(drivingMode_, v, Property::drivingMode); }
void GameSettings::setDifficultyIndex(std::int64_t v) {
    assign(difficultyIndex_, v, Property::difficultyIndex);
}
void GameSettings::setShareOnLocalNetwork(bool v) {
    assign(shareOnLocalNetwork_, v, Property::shareOnLocalNetwork);
}
void GameSettings::setAutoAcceptPlayers(bool v) {
    assign(autoAcceptPlayers_, v, Property::autoAcceptPlayers);
}
void GameSettings::setPlayerName(std::string v) {
    assign(playerName_, std::move(v), Property::playerName);
}

}  // namespace rf
