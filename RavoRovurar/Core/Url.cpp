/*
 * Parses URL text into its still-encoded parts, writes them back out, and decodes or encodes
 * pieces on request. Url::parse cuts the fragment, the query, the scheme and the authority off the
 * front and back, one after another, and leaves the path. Each piece is checked with validPart
 * against its own character class, and any failure makes the whole parse return none. The Url
 * methods then work only on the stored strings: text() joins them again, and decodedPath() and
 * queryItems() run percentDecode over the path or the query.
 */
#include "RavoRovurar/Core/Url.hpp"

#include <cstdint>

#include "Logging/AsciiCharacters.hpp"

namespace rf {
namespace {

bool isUnreserved(char c) { return Ascii::isLetterOrDigit(c) || Ascii::isOneOf(c, "-._~"); }
bool isSubDelim(char c) { return Ascii::isOneOf(c, "!$&'()*+,;="); }
// A path character is unreserved, a sub-delimiter, ':' or '@'; '%' is absent because validPart
// handles escapes separately.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Every character is allowed in this part (given by `allowed`) or is a complete escape.
template <typename Allowed>
bool validPart(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs two more characters: for "%41" at i = 0 the size is 3 and i + 2 = 2
            // passes, while a trailing "%4" fails.
            if (i + 2 >= text.size() || !Ascii::isHexDigit(text[i + 1]) ||
                !Ascii::isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// Callers check Ascii::isHexDigit first; any other character would fall through to the uppercase
// branch and give a meaningless value.
int hexValue(char c) {
    if (Ascii::isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

// Plain characters are copied and '+' is kept; the result may hold any byte, including NUL or
// bytes that are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !Ascii::isHexDigit(text[i + 1]) ||
            !Ascii::isHexDigit(text[i + 2])) {
            return std::nullopt;
        }
        // For "%2F": 2 * 16 + 15 = 47, which is '/'.
        decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return decoded;
}

std::optional<Url> Url::parse(std::string_view text) {
    Url url;
    std::string_view rest = text;

    // The fragment is cut first, so a '?' after '#' stays in it: "a?b#c?d" gives fragment "c?d"
    // and query "b".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A colon counts as the scheme's end only before the first '/'; with no '/' at all, any colon
    // does, so "host:80" yields scheme "host" and path "80".
    if (const auto colon = rest.find(':');
        colon != std::string_view::npos && colon < rest.find('/')) {
        const auto scheme = rest.substr(0, colon);
        // The scheme must be non-empty and start with a letter, so ":x" is no URL.
        if (scheme.empty() || !Ascii::isLetter(scheme[0])) {
            return std::nullopt;
        }
        for (const char c : scheme) {
            if (!Ascii::isLetterOrDigit(c) && !Ascii::isOneOf(c, "+-.")) {
                return std::nullopt;
            }
        }
        url.scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        const auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        // The path keeps its leading '/'; an authority with no '/' after it leaves an empty path.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last '@' splits user info from host. Any earlier '@' then fails the user-info check
        // below, since '@' is not in its class.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            const auto colon = userInfo.find(':');
            const auto user = userInfo.substr(0, colon);
            // The whole user info is checked with ':' allowed, and the password is everything
            // after the first colon: "u:p:q" gives user "u" and password "p:q".
            if (!validPart(userInfo,
                           [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            url.user = std::string(user);
            if (colon != std::string_view::npos) {
                url.password = std::string(userInfo.substr(colon + 1));
            }
        }
        std::string_view host = authority;
        // A bracketed literal keeps its brackets in host and may hold only hex digits, ':' and
        // '.'; "[]" passes.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            for (const char c : host.substr(1, host.size() - 2)) {
                if (!Ascii::isHexDigit(c) && !Ascii::isOneOf(c, ":.")) {
                    return std::nullopt;
                }
            }
            authority = authority.substr(close + 1);
            // After ']' only a ":port" may follow, so "[::1]x" is rejected.
            if (!authority.empty() && authority[0] != ':') {
                return std::nullopt;
            }
        } else {
            const auto colon = authority.find(':');
            host = authority.substr(0, colon);
            authority =
                colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
            if (!validPart(host, [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
                return std::nullopt;
            }
        }
        // Here authority is empty or starts with ':'. "h:" leaves an empty port, which is stored
        // as none, so text() writes "h" without the colon.
        if (!authority.empty()) {
            const auto port = authority.substr(1);
            for (const char c : port) {
                if (!Ascii::isDigit(c)) {
                    return std::nullopt;
                }
            }
            if (!port.empty()) {
                url.port = std::string(port);
            }
        }
        url.host = std::string(host);
    }
    const auto pathOrSlash = [](char c) { return isPathChar(c) || c == '/'; };
    const auto queryChar = [](char c) { return isPathChar(c) || c == '/' || c == '?'; };
    // The path may also hold '/', while the query and fragment may hold '/' and '?'; the parts are
    // checked only here, after the authority has been split off.
    if (!validPart(rest, pathOrSlash) || (url.query && !validPart(*url.query, queryChar)) ||
        (url.fragment && !validPart(*url.fragment, queryChar))) {
        return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

// The user and password are written only when there is a host, and "//" appears exactly when host
// is set. Parse output therefore round-trips except for a dropped empty port.
std::string Url::text() const {
    std::string out;
    if (scheme) {
        out += *scheme + ":";
    }
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) {
                out += ":" + *password;
            }
            out += "@";
        }
        out += *host;
        if (port) {
            out += ":" + *port;
        }
    }
    out += path;
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

std::string Url::decodedPath() const {
    // A broken escape falls back to the raw path. "/" is returned unchanged, "/a/" becomes "/a",
    // and "/a%2F" decodes to "/a/" and then becomes "/a".
    auto decoded = percentDecode(path).value_or(path);
    if (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    return decoded;
}

// Having no query gives none, while an empty query ("x?") gives an empty list.
std::optional<std::vector<UrlQueryItem>> Url::queryItems() const {
    if (!query) {
        return std::nullopt;
    }
    std::vector<UrlQueryItem> items;
    if (query->empty()) {
        return items;
    }
    std::string_view rest = *query;
    // Each '&' ends an item: "a=1&b&" gives {a,"1"}, {b,none} and {"",none}.
    while (true) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        const auto eq = item.find('=');
        UrlQueryItem parsed;
        // An item that fails to decode gets an empty name or value instead of failing the whole
        // list.
        parsed.name = percentDecode(item.substr(0, eq)).value_or("");
        if (eq != std::string_view::npos) {
            parsed.value = percentDecode(item.substr(eq + 1)).value_or("");
        }
        items.push_back(std::move(parsed));
        if (amp == std::string_view::npos) {
            break;
        }
        rest = rest.substr(amp + 1);
    }
    return items;
}

std::string encodePathSegment(std::string_view segment) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Dots are escaped only when the segment is exactly "." or "..": ".." becomes "%2E%2E", while
    // "a.b" is kept.
    const bool dots = segment == "." || segment == "..";
    std::string out;
    out.reserve(segment.size());
    for (const char c : segment) {
        if (isPathChar(c) && !(dots && c == '.')) {
            out += c;
        } else {
            // The cast to unsigned keeps bytes of 0x80 and above from indexing with a negative
            // value, so 0xC3 becomes "%C3" and a space becomes "%20".
            const auto byte = static_cast<std::uint8_t>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace rf
