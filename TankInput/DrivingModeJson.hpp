#pragma once

// The driving mode's JSON form, apart from the mode itself so that what only reads the setting
// does not pull in the JSON library.

#include <nlohmann/json.hpp>

#include "TankInput/DrivingMode.hpp"

namespace rf {

// Coded as its raw string. Decoding anything else throws JsonDecodingError.
nlohmann::json toJson(const DrivingMode& mode);
DrivingMode drivingModeFromJson(const nlohmann::json& json);

}  // namespace rf
