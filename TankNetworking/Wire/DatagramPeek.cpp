/*
 * Reads the message header through readHeader and then the datagram header fields in wire order.
 * Whatever follows is neither read nor checked.
 */
#include "TankNetworking/Wire/DatagramPeek.hpp"

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"

namespace rf::WireCodec {

DatagramStart peekDatagram(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    DatagramStart start;
    start.kind = readHeader(reader);
    start.header.token = reader.readUInt32();
    start.header.sequence = reader.readUInt16();
    start.header.ack = reader.readUInt16();
    start.header.ackBits = reader.readUInt32();
    return start;
}

}  // namespace rf::WireCodec
