#pragma once

// The player's choices that outlive a run. Each property is read once from the user defaults
// when the settings are created, with a fallback for a missing or unusable value, and written
// back on every assignment. Observers hear of an assignment only when the value changed. The
// player's name, and the default name stored for a player who chose none, are read trimmed
// and cut to the name's limit (PlayerName::cut), so no stored value stops the game starting.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Logging/ObserverList.hpp"
#include "TankInput/DrivingMode.hpp"
#include "TankSimulation/Arena.hpp"

namespace rf {

class SettingsStore;

class GameSettings final {
public:
    enum class Sensitivity : std::int64_t { low = 0, normal = 1, high = 2, veryHigh = 3 };
    static constexpr std::array<Sensitivity, 4> allSensitivities{
        Sensitivity::low, Sensitivity::normal, Sensitivity::high, Sensitivity::veryHigh};
    static std::optional<Sensitivity> sensitivity(std::int64_t rawValue);

    // The observable properties, in declaration order.
    enum class Property {
        mouseSensitivity,
        touchSensitivity,
        stickSensitivity,
        isMuted,
        showPerformance,
        botCount,
        arenaSize,
        drivingMode,
        difficultyIndex,
        shareOnLocalNetwork,
        autoAcceptPlayers,
        playerName,
    };
    static std::string_view key(Property property);

    using RandomSource = std::function<std::uint64_t()>;

    // Reads every property from `defaults`, which must outlive the settings. `hostName`
    // stands in for the computer's name in the default-name rule; `random64` picks a
    // generated name (the secure system source when absent).
    explicit GameSettings(SettingsStore& defaults, std::optional<std::string> hostName = {},
                          RandomSource random64 = {});

    GameSettings(const GameSettings&) = delete;
    GameSettings& operator=(const GameSettings&) = delete;

    Sensitivity mouseSensitivity() const { return mouseSensitivity_; }
    Sensitivity touchSensitivity() const { return touchSensitivity_; }
    Sensitivity stickSensitivity() const { return stickSensitivity_; }
    bool isMuted() const { return isMuted_; }
    bool showPerformance() const { return showPerformance_; }
    std::int64_t botCount() const { return botCount_; }
    ArenaSize arenaSize() const { return arenaSize_; }
    DrivingMode drivingMode() const { return drivingMode_; }
    std::int64_t difficultyIndex() const { return difficultyIndex_; }
    bool shareOnLocalNetwork() const { return shareOnLocalNetwork_; }
    bool autoAcceptPlayers() const { return autoAcceptPlayers_; }
    const std::string& playerName() const { return playerName_; }

    // Assignments neither validate nor clamp: the panels only offer valid choices.
    void setMouseSensitivity(Sensitivity value);
    void setTouchSensitivity(Sensitivity value);
    void setStickSensitivity(Sensitivity value);
    void setIsMuted(bool value);
    void setShowPerformance(bool value);
    void setBotCount(std::int64_t value);
    void setArenaSize(ArenaSize value);
    void setDrivingMode(DrivingMode value);
    void setDifficultyIndex(std::int64_t value);
    void setShareOnLocalNetwork(bool value);
    void setAutoAcceptPlayers(bool value);
    // Stored as given, untrimmed.
    void setPlayerName(std::string value);

    // A name for a player who has not chosen one: the computer's name as the name rule makes
    // it (PlayerName), or a random name from the simulation's list when that name is empty or
    // generic.
    static std::string defaultPlayerName(std::optional<std::string> hostName,
                                         const RandomSource& random64);
    // The computer's user-visible name: the pretty host name when the system has one,
    // else the host name; empty when neither can be read.
    static std::string computerName();

    [[nodiscard]] Subscription subscribe(std::function<void(Property)> observer) {
        return observers_.subscribe(std::move(observer));
    }

private:
    template <typename T>
    void assign(T& field, T value, Property property);
    void store(Property property);

    SettingsStore& defaults_;
    Sensitivity mouseSensitivity_ = Sensitivity::normal;
    Sensitivity touchSensitivity_ = Sensitivity::normal;
    Sensitivity stickSensitivity_ = Sensitivity::normal;
    bool isMuted_ = false;
    bool showPerformance_ = false;
    std::int64_t botCount_ = 2;
    ArenaSize arenaSize_ = ArenaSize::small;
    DrivingMode drivingMode_ = DrivingMode::simple;
    std::int64_t difficultyIndex_ = 1;
    bool shareOnLocalNetwork_ = true;
    bool autoAcceptPlayers_ = false;
    std::string playerName_;
    ObserverList<Property> observers_;
};

}  // namespace rf
