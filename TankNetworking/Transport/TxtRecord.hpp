#pragma once

// The DNS-SD form of a hosted match: the service instance name and the TXT record that a
// host publishes, and the reading of a TXT record that a browser found.
//
// TXT record, keys in this order, every value decimal text without leading zeros:
//   v        protocol version ("2")                          always
//   sid      session identifier, 0...4294967295               always
//   name     host player's name, first 24 characters          always
//   players  players in the match                             always
//   max      seats in the match                               always
//   udp      datagram port                                    only when it differs from TCP's
// On the network each entry is one length byte then "key=value", so it holds 255 bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

namespace dnssd {

// An instance name is one DNS label: 63 bytes at most.
inline constexpr std::size_t maxInstanceNameBytes = 63;
// Each TXT entry is prefixed by a one-byte length.
inline constexpr std::size_t maxTxtEntryBytes = 255;

}  // namespace dnssd

// Entries in the order they are written.
struct TxtRecord {
    std::vector<std::pair<std::string, std::string>> entries;

    bool operator==(const TxtRecord&) const = default;

    std::optional<std::string> value(std::string_view key) const;
};

// The record for an advertisement. "udp" is written only when `udpPort` is present; the
// caller leaves it out when it equals the TCP port. The name is cut to 24 characters, and
// further by whole characters so that its entry fits 255 bytes.
TxtRecord makeTXTRecord(const Advertisement& advertisement);

// The record of a listening host: the datagram port goes in only when it is known and
// differs from the TCP port (both absent count as equal); the advertisement's own
// `udpPort` is not used.
TxtRecord makeListenerTXTRecord(const Advertisement& advertisement,
                                std::optional<std::uint16_t> tcpPort,
                                std::optional<std::uint16_t> udpPort);

// The entries as the network carries them: "key=value", each at most 255 bytes.
std::vector<std::string> txtEntryStrings(const TxtRecord& record);

// The service instance name for a host's name: the longest prefix of whole characters
// that fits one DNS label.
std::string serviceInstanceName(std::string_view name);

// A received TXT record as a dictionary. Keys are compared without regard to ASCII case
// and stored lower-case; only the first entry of a key counts; an entry without "=" has
// an empty value; an entry with an empty key is ignored. Keys and values that are not
// valid UTF-8 have each bad sequence replaced by U+FFFD.
using TxtDictionary = std::map<std::string, std::string>;
TxtDictionary parseTxtEntries(const std::vector<std::string>& entries);

// Text from the network as valid UTF-8: each ill-formed sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

// A decimal integer: an optional single "+" or "-", then one or more ASCII digits, nothing
// else, and a value that fits the type. "-0" is accepted for the unsigned types.
std::optional<std::uint8_t> parseDecimalUInt8(std::string_view text);
std::optional<std::uint32_t> parseDecimalUInt32(std::string_view text);
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

}  // namespace rf
