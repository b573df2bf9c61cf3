#pragma once

// A failure reported by the DNS service discovery client (Avahi), carrying its error code.
// It is a platform error, not one of the game's own: its log text is the type name and
// "(code N)", never the client's message.

#include <cstdint>
#include <exception>
#include <string>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class DnsServiceDiscoveryError final : public std::exception, public DomainCodedError {
public:
    static constexpr const char* domain = "AvahiErrorDomain";

    explicit DnsServiceDiscoveryError(int code);

    int code() const { return code_; }

    // The daemon or the system bus refused us: the local network is closed to this user.
    bool isAccessDenied() const;
    // No daemon answers on the system bus (yet).
    bool isDaemonAbsent() const;

    const char* what() const noexcept override { return text_.c_str(); }
    std::string errorDomain() const override { return domain; }
    std::int64_t errorCode() const override { return code_; }

private:
    int code_;
    std::string text_;
};

}  // namespace rf
