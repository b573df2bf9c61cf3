/*
 * Gives the wire error its two out-of-line accessors: the malformed reason, and a log name chosen
 * by the variant's active index.
 */
#include "TankNetworking/Wire/WireError.hpp"

#include <iterator>

namespace rf {

const std::string* WireError::malformedReason() const {
    const auto* malformed = std::get_if<Malformed>(&value_);
    return malformed != nullptr ? &malformed->reason : nullptr;
}

const char* WireError::what() const noexcept {
    static constexpr const char* names[] = {
        "WireError.unsupportedVersion",   "WireError.unknownKind", "WireError.malformed",
        "WireError.unsupportedTankCount", "WireError.truncated",   "WireError.badMagic",
        "WireError.datagramTooLarge",
    };
    static_assert(std::size(names) == std::variant_size_v<Case>);
    // The entries follow the order of Case, so index 2 (Malformed) yields "WireError.malformed";
    // the static_assert stops the build when a case is added without a name.
    return names[value_.index()];
}

}  // namespace rf
