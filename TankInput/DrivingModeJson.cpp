/*
 * Encodes a driving mode as its raw JSON string and decodes it back. A string that no mode owns
 * becomes a dataCorrupted JsonDecodingError.
 */
#include "TankInput/DrivingModeJson.hpp"

#include <string>

#include "TankSimulation/Json/SimulationJson.hpp"

namespace rf {

nlohmann::json toJson(const DrivingMode& mode) { return std::string(mode.rawValue()); }

DrivingMode drivingModeFromJson(const nlohmann::json& json) {
    const auto mode = DrivingMode::fromRawValue(JsonCoding::decodeString(json));
    if (!mode) {
        // The message names the type, not the rejected string.
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Cannot initialize DrivingMode from invalid String value.");
    }
    return *mode;
}

}  // namespace rf
