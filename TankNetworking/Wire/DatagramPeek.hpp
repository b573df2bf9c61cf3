#pragma once

// The start of a game datagram read on its own: the packet kind it claims and its
// datagram header. Host and client look here first, so a datagram that belongs to no one
// costs no full decode.

#include <cstdint>
#include <span>

#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"

namespace rf::WireCodec {

struct DatagramStart {
    MessageKind kind = MessageKind::command;
    DatagramHeader header;
};

// Throws WireError as readHeader() does, and `truncated` when the datagram header is cut.
DatagramStart peekDatagram(std::span<const std::uint8_t> bytes);

}  // namespace rf::WireCodec
