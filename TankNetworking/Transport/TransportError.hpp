#pragma once

// The transports' one error. Its text says why, for the caller; only the case name is
// ever logged.

#include <exception>
#include <string>
#include <utility>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class TransportError final : public std::exception, public SafeLoggable {
public:
    struct Unavailable {
        std::string text;
        bool operator==(const Unavailable&) const = default;
    };

    static TransportError unavailable(std::string text) {
        return TransportError(Unavailable{std::move(text)});
    }

    explicit TransportError(Unavailable value) : value_(std::move(value)) {}

    const Unavailable& value() const { return value_; }
    const std::string& text() const { return value_.text; }

    std::string safeDescription() const override { return "TransportError.unavailable"; }
    const char* what() const noexcept override { return "TransportError.unavailable"; }

    bool operator==(const TransportError& other) const { return value_ == other.value_; }

private:
    Unavailable value_;
};

}  // namespace rf
