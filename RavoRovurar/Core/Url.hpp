#pragma once

// A URL split into its parts, kept in the encoded form it was written in. The parser is strict:
// anything outside the characters a URL may hold (spaces, non-ASCII, quotes, backslashes) or a
// broken percent escape makes the text no URL at all, so nothing half-understood reaches a
// request or a browser.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

struct UrlQueryItem {
    std::string name;
    std::optional<std::string> value;  // none when the item has no "="

    bool operator==(const UrlQueryItem&) const = default;
};

struct Url {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // percent-encoded form, as written
    std::optional<std::string> port;  // digits, as written
    std::string path;                 // percent-encoded form, as written
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<Url> parse(std::string_view text);

    // Whether the URL names a host: an empty one is none ("https:///path", "https://:443/path",
    // "https://user@/path" have an authority but no host).
    bool hasHost() const { return host.has_value() && !host->empty(); }

    // The URL written out again from its parts.
    std::string text() const;
    // The path with escapes decoded, without a trailing "/" unless it is all of it.
    std::string decodedPath() const;
    // The query's items with names and values decoded ("+" stays "+"); none without a query.
    std::optional<std::vector<UrlQueryItem>> queryItems() const;

    bool operator==(const Url&) const = default;
};

// Decodes %XX escapes; none for a broken escape.
std::optional<std::string> percentDecode(std::string_view text);

// Encodes a text as one path segment: every byte that is not unreserved or one of the
// sub-delimiters, ":" or "@" is escaped, so "/", "?", "#" and "%" cannot change the path's
// shape. The dot segments "." and ".." are escaped too, so they never climb the path.
std::string encodePathSegment(std::string_view segment);

}  // namespace rf
