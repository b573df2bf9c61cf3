#pragma once

// The error interfaces behind log-safe descriptions (Log::describe). An error's message and payload
// never reach a log through here: the program's own error types say what is safe themselves
// (SafeLoggable), and any other error is named by its type, plus its domain and code where it
// carries them.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace rf {

// Implemented by every error type of the program: its type name, a dot and its case name,
// plus at most a short non-sensitive value such as a status code.
class SafeLoggable {
public:
    virtual ~SafeLoggable() = default;
    virtual std::string safeDescription() const = 0;
};

// Implemented by errors that declare an error domain and a numeric code of their own.
class DomainCodedError {
public:
    virtual ~DomainCodedError() = default;
    virtual std::string errorDomain() const = 0;
    virtual std::int64_t errorCode() const = 0;
};

// The well-known error domains whose names may appear in a log line.
namespace ErrorDomain {
inline constexpr std::string_view cocoa = "NSCocoaErrorDomain";
inline constexpr std::string_view url = "NSURLErrorDomain";
// std::system_error of the generic or system category counts as this domain.
inline constexpr std::string_view posix = "NSPOSIXErrorDomain";
inline constexpr std::string_view osStatus = "NSOSStatusErrorDomain";
inline constexpr std::string_view mach = "NSMachErrorDomain";
}  // namespace ErrorDomain

struct DomainAndCode {
    std::optional<std::string> domain;  // present only for a well-known domain
    std::int64_t code = 0;

    bool operator==(const DomainAndCode&) const = default;
};

// The log-safe text of an error: a SafeLoggable's own text; otherwise the error's qualified
// type name, then " (<domain> <code>)" for a well-known domain or " (code <code>)" for another
// one. Never the error's message.
std::string describeError(const std::exception& error);
// Same, for whatever a `catch (...)` caught.
std::string describeError(const std::exception_ptr& error);
// The domain and code an error declares (DomainCodedError) or a std::system_error carries.
std::optional<DomainAndCode> errorDomainAndCode(const std::exception& error);
// The domain when it is one of the well-known ones, else nothing.
std::optional<std::string> knownErrorDomain(std::string_view domain);

}  // namespace rf
