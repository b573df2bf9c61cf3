/*
 * Holds a request's header fields as name/value pairs in first-set order. The only way in is set,
 * which checks a field before it is stored; lookup and removal match names without case.
 */
#include "TankDiagnostics/Core/HttpHeaderFields.hpp"

#include <algorithm>
#include <iterator>

#include "Logging/AsciiCharacters.hpp"

namespace rf {
namespace {

bool isTokenCharacter(char c) {
    return Ascii::isLetterOrDigit(c) || Ascii::isOneOf(c, "!#$%&'*+-.^_`|~");
}

bool isName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isTokenCharacter);
}

bool isValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return Ascii::isControl(c) && c != '\t'; });
}

}  // namespace

bool HttpHeaderFields::set(std::string_view name, std::string value) {
    // The check comes before the search, so a refused field leaves any existing field of the same
    // name untouched.
    if (!isName(name) || !isValue(value)) {
        return false;
    }
    for (auto& field : fields_) {
        if (Ascii::equalIgnoringCase(field.first, name)) {
            // Only the value changes: setting "content-type" after "Content-Type" keeps the first
            // spelling and its place in the order.
            field.second = std::move(value);
            return true;
        }
    }
    fields_.emplace_back(std::string(name), std::move(value));
    return true;
}

std::optional<std::string> HttpHeaderFields::value(std::string_view name) const {
    for (const auto& field : fields_) {
        if (Ascii::equalIgnoringCase(field.first, name)) {
            return field.second;
        }
    }
    return std::nullopt;
}

HttpHeaderFields HttpHeaderFields::without(std::string_view name) const {
    HttpHeaderFields kept;
    std::copy_if(fields_.begin(), fields_.end(), std::back_inserter(kept.fields_),
                 [&](const Field& field) { return !Ascii::equalIgnoringCase(field.first, name); });
    return kept;
}

std::string HttpHeaderFields::refusalLine(std::string_view name) {
    if (!isName(name)) {
        return "Request not sent: a header name holds a character no header name may carry";
    }
    return "Request not sent: the header " + std::string(name) +
           " holds a character no header may carry";
}

}  // namespace rf
