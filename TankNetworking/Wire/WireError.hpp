#pragma once

// The one error type of the wire protocol. Its log text is only the case name: the
// reason of `malformed`, the version, the kind byte and the tank count are payload for
// the code that handles the error and never reach a log.

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class WireError final : public std::exception, public SafeLoggable {
public:
    // A message header carries a protocol version other than ours.
    struct UnsupportedVersion {
        std::uint8_t version = 0;
        bool operator==(const UnsupportedVersion&) const = default;
    };
    // A message header carries a kind code the protocol does not define.
    struct UnknownKind {
        std::uint8_t kind = 0;
        bool operator==(const UnknownKind&) const = default;
    };
    // Content that is present but unacceptable; `reason` is short lower-case English.
    struct Malformed {
        std::string reason;
        bool operator==(const Malformed&) const = default;
    };
    // A world snapshot with more tanks than a datagram can carry.
    struct UnsupportedTankCount {
        std::int64_t count = 0;
        bool operator==(const UnsupportedTankCount&) const = default;
    };
    // A read needs more bytes than remain.
    struct Truncated {
        bool operator==(const Truncated&) const = default;
    };
    // A message does not start with the protocol's magic number.
    struct BadMagic {
        bool operator==(const BadMagic&) const = default;
    };
    // A datagram to be sent or received is larger than the protocol allows.
    struct DatagramTooLarge {
        bool operator==(const DatagramTooLarge&) const = default;
    };

    // The cases in declaration order; the variant's index is the case.
    using Case = std::variant<UnsupportedVersion, UnknownKind, Malformed, UnsupportedTankCount,
                              Truncated, BadMagic, DatagramTooLarge>;

    // From one case's value, built in place.
    template <typename Alternative>
    explicit WireError(Alternative value)
        : value_(std::in_place_type<Alternative>, std::move(value)) {}

    static WireError unsupportedVersion(std::uint8_t version) {
        return WireError(UnsupportedVersion{version});
    }
    static WireError unknownKind(std::uint8_t kind) { return WireError(UnknownKind{kind}); }
    static WireError malformed(std::string reason) {
        return WireError(Malformed{std::move(reason)});
    }
    static WireError unsupportedTankCount(std::int64_t count) {
        return WireError(UnsupportedTankCount{count});
    }
    static WireError truncated() { return WireError(Truncated{}); }
    static WireError badMagic() { return WireError(BadMagic{}); }
    static WireError datagramTooLarge() { return WireError(DatagramTooLarge{}); }

    const Case& value() const { return value_; }

    // The reason of a `malformed` error, or nothing for the other cases.
    const std::string* malformedReason() const;

    // "WireError." and the case name, never the payload.
    std::string safeDescription() const override { return what(); }
    const char* what() const noexcept override;

    bool operator==(const WireError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

}  // namespace rf
