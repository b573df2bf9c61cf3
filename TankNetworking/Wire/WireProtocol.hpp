#pragma once

// Constants of the local-network protocol (version 2), shared by the codec, the
// transports and the sessions, and the table of message kinds.
//
// Every session message and every datagram opens with the same 4-byte header:
//   offset 0  u16  magic 18002 (0x4652): the bytes "RF"
//   offset 2  u8   version, 2
//   offset 3  u8   kind code, below
// Kinds 1...11 are session messages (stream channel), 32 and 33 game packets (datagrams).

#include <cstdint>
#include <optional>
#include <string_view>

namespace rf {

namespace WireProtocol {

inline constexpr std::uint8_t version = 2;
inline constexpr std::uint16_t magic = 18002;
inline constexpr std::int64_t ticksPerSecond = 60;
// The encoder sends the newest 3 timed commands; the decoder accepts no more.
inline constexpr std::int64_t commandsPerPacket = 3;
// Snapshots go out on every third tick: 20 a second.
inline constexpr std::int64_t snapshotInterval = 3;
// How far a command tick may lead the tick it is compared with.
inline constexpr std::int64_t ackWindow = 128;
inline constexpr std::int64_t historyLength = 8;
// The newest 48 shells are sent; more are refused when read.
inline constexpr std::int64_t shellsPerSnapshot = 48;
// A snapshot packet always carries every tank and must fit one datagram.
inline constexpr std::int64_t maxTanks = 32;
inline constexpr std::int64_t defaultMaxPlayers = 10;
inline constexpr double connectTimeout = 10.0;
inline constexpr double silenceTimeout = 5.0;
inline constexpr double commandTimeout = 0.25;
inline constexpr double pingInterval = 1.0;
inline constexpr std::string_view serviceType = "_rumblefield._tcp";
// Largest datagram, header included; larger ones are neither sent nor accepted. Stays
// below a typical Ethernet MTU so datagrams are never fragmented.
inline constexpr std::int64_t maxDatagramSize = 1400;
// Largest session message, header included (1 MiB); bounds what a peer can make us hold.
inline constexpr std::int64_t maxSessionMessageSize = 1048576;

}  // namespace WireProtocol

enum class MessageKind : std::uint8_t {
    hello = 0x01,
    joinPending = 0x02,
    joinAccepted = 0x03,
    joinDeclined = 0x04,
    refused = 0x05,
    roster = 0x06,
    leave = 0x07,
    kick = 0x08,
    sessionEnded = 0x09,
    ping = 0x0A,
    pong = 0x0B,
    command = 0x20,
    snapshot = 0x21,
};

// The kind of a code, or nothing for an unassigned code.
constexpr std::optional<MessageKind> messageKind(std::uint8_t code) {
    if ((code >= 0x01 && code <= 0x0B) || code == 0x20 || code == 0x21) {
        return static_cast<MessageKind>(code);
    }
    return std::nullopt;
}

// Kinds carried by datagrams rather than the stream channel.
constexpr bool isGamePacketKind(MessageKind kind) {
    return kind == MessageKind::command || kind == MessageKind::snapshot;
}

}  // namespace rf
