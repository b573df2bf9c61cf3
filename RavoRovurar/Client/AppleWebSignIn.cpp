/*
 * Checks both addresses of the web sign-in. validateAuthorizationURL accepts the service's
 * authorization URL only if it is https on signInHost at /auth/authorize, with no credentials,
 * port or fragment, and with exactly the caller's state and nonce. ticket accepts the browser's
 * return address only on callbackScheme with host "callback", carrying the caller's state and
 * either a cancel or a 43-character ticket. Every failed check goes through require, so each
 * rejection throws the same invalidResponse.
 */
#include "RavoRovurar/Client/AppleWebSignIn.hpp"

#include <set>
#include <vector>

#include "Logging/AsciiCharacters.hpp"
#include "RavoRovurar/Core/BackendError.hpp"

namespace rf::AppleWebSignIn {
namespace {

void require(bool condition) {
    if (!condition) {
        throw BackendError::invalidResponse();
    }
}

// The items, known to have unique names; fails without a query or with a repeated name.
std::vector<UrlQueryItem> uniqueItems(const Url& url) {
    auto items = url.queryItems();
    require(items.has_value());
    std::set<std::string> names;
    for (const auto& item : *items) {
        names.insert(item.name);
    }
    // Fewer distinct names than items means a name repeats. For example, "state=a&state=b" gives
    // two items but one name and is refused, so find can never pick one of two competing values.
    require(names.size() == items->size());
    return *items;
}

const UrlQueryItem* find(const std::vector<UrlQueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

void requireValue(const std::vector<UrlQueryItem>& items, std::string_view name,
                  const std::string& expected) {
    const auto* item = find(items, name);
    // An item present without a value (as in "?state") fails just like a missing item or a
    // different value.
    require(item != nullptr && item->value.has_value() && *item->value == expected);
}

bool isTicketCharacter(char c) { return Ascii::isLetterOrDigit(c) || Ascii::isOneOf(c, "-_"); }

}  // namespace

void validateAuthorizationURL(const Url& url, const std::string& state, const std::string& nonce) {
    require(url.scheme == "https");
    require(url.host == signInHost);
    require(url.decodedPath() == "/auth/authorize");
    require(!url.user && !url.password);
    require(!url.port);
    require(!url.fragment);
    const auto items = uniqueItems(url);
    requireValue(items, "state", state);
    requireValue(items, "nonce", nonce);
}

std::optional<std::string> ticket(const Url& callback, const std::string& state) {
    require(callback.scheme == callbackScheme);
    require(callback.host == "callback");
    require(callback.decodedPath().empty());
    require(!callback.user && !callback.password && !callback.port && !callback.fragment);
    const auto items = uniqueItems(callback);
    // The state first: a cancel report that is not ours is no cancel.
    requireValue(items, "state", state);
    // An error item without a value is not a cancel and falls through to the ticket checks. Any
    // error value other than "cancelled" is refused, not read as a cancel.
    if (const auto* error = find(items, "error"); error != nullptr && error->value) {
        require(*error->value == "cancelled");
        return std::nullopt;
    }
    const auto* ticket = find(items, "ticket");
    require(ticket != nullptr && ticket->value.has_value());
    const auto& text = *ticket->value;
    require(text.size() == 43);
    for (const char c : text) {
        require(isTicketCharacter(c));
    }
    return text;
}

std::optional<std::string> ticket(std::string_view callback, const std::string& state) {
    const auto url = Url::parse(callback);
    require(url.has_value());
    return ticket(*url, state);
}

}  // namespace rf::AppleWebSignIn
