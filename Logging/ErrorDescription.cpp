#include "Logging/Log.hpp"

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
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace

std::optional<std::string> Log::knownDomain(std::string_view domain) {
    static constexpr std::array known{ErrorDomain::cocoa, ErrorDomain::url, ErrorDomain::posix,
                                      ErrorDomain::osStatus, ErrorDomain::mach};
    for (const auto candidate : known) {
        if (candidate == domain) {
            return std::string(candidate);
        }
    }
    return std::nullopt;
}

std::optional<DomainAndCode> Log::domainAndCode(const std::exception& error) {
    if (const auto* coded = dynamic_cast<const DomainCodedError*>(&error)) {
        return DomainAndCode{knownDomain(coded->errorDomain()), coded->errorCode()};
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        const bool posix =
            category == std::generic_category() || category == std::system_category();
        return DomainAndCode{
            posix ? std::optional<std::string>(ErrorDomain::posix) : knownDomain(category.name()),
            system->code().value()};
    }
    return std::nullopt;
}

std::string Log::describe(const std::exception& error) {
    if (const auto* safe = dynamic_cast<const SafeLoggable*>(&error)) {
        return safe->safeDescription();
    }
    auto text = typeName(error);
    if (const auto pair = domainAndCode(error)) {
        if (pair->domain) {
            text += " (" + *pair->domain + " " + std::to_string(pair->code) + ")";
        } else {
            text += " (code " + std::to_string(pair->code) + ")";
        }
    }
    return text;
}

std::string Log::describe(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "non-standard exception";
    }
}

}  // namespace rf
