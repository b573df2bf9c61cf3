/*
 * Builds log-safe error text that never includes an error's message. A SafeLoggable supplies its
 * own text. Any other std::exception is named by its demangled type, followed by a domain and code
 * when it is a DomainCodedError or a std::system_error. Domain names are passed through
 * knownErrorDomain, so only the five listed ones can appear in the text. The exception_ptr
 * overload rethrows to reach the same path.
 */
#include "Logging/ErrorDescription.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>

namespace rf {
namespace {

// Namespace-qualified, so it names the concrete type and nothing of its value.
std::string typeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the unique_ptr releases it with std::free. On
    // failure the status is nonzero and the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace

std::optional<std::string> knownErrorDomain(std::string_view domain) {
    // Any domain not in this list gives nothing, so a custom domain string never reaches a log;
    // only its code does.
    static constexpr std::array known{ErrorDomain::cocoa, ErrorDomain::url, ErrorDomain::posix,
                                      ErrorDomain::osStatus, ErrorDomain::mach};
    for (const auto candidate : known) {
        if (candidate == domain) {
            return std::string(candidate);
        }
    }
    return std::nullopt;
}

std::optional<DomainAndCode> errorDomainAndCode(const std::exception& error) {
    // DomainCodedError is checked first, so a type that is also a system_error reports its own
    // domain.
    if (const auto* coded = dynamic_cast<const DomainCodedError*>(&error)) {
        return DomainAndCode{knownErrorDomain(coded->errorDomain()), coded->errorCode()};
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        // Both the generic and the system category count as the POSIX domain; any other category
        // is looked up by its name.
        const bool posix =
            category == std::generic_category() || category == std::system_category();
        return DomainAndCode{posix ? std::optional<std::string>(ErrorDomain::posix)
                                   : knownErrorDomain(category.name()),
                             system->code().value()};
    }
    return std::nullopt;
}

std::string describeError(const std::exception& error) {
    // A SafeLoggable's own text replaces everything else, including the type name.
    if (const auto* safe = dynamic_cast<const SafeLoggable*>(&error)) {
        return safe->safeDescription();
    }
    auto text = typeName(error);
    if (const auto pair = errorDomainAndCode(error)) {
        if (pair->domain) {
            text += " (" + *pair->domain + " " + std::to_string(pair->code) + ")";
        } else {
            // The code is still shown when the domain is not one of the known ones; only the
            // domain's name is withheld.
            text += " (code " + std::to_string(pair->code) + ")";
        }
    }
    return text;
}

std::string describeError(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        // Rethrowing is the only way to recover the concrete type behind an exception_ptr.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return "non-standard exception";
    }
}

}  // namespace rf
