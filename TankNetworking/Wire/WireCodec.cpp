/*
 * Writes and reads the 4-byte header at the front of each message. writeHeader emits magic,
 * version and kind code in that order, and readHeader consumes the same three fields in the same
 * order, returning the MessageKind or throwing a WireError.
 */
#include "TankNetworking/Wire/WireCodec.hpp"

#include "TankNetworking/Wire/WireError.hpp"

namespace rf::WireCodec {

void writeHeader(MessageKind kind, ByteWriter& writer) {
    writer.write(WireProtocol::magic);
    writer.write(WireProtocol::version);
    writer.write(static_cast<std::uint8_t>(kind));
}

MessageKind readHeader(ByteReader& reader) {
    if (reader.readUInt16() != WireProtocol::magic) {
        throw WireError::badMagic();
    }
    const std::uint8_t version = reader.readUInt8();
    if (version != WireProtocol::version) {
        throw WireError::unsupportedVersion(version);
    }
    const std::uint8_t code = reader.readUInt8();
    // messageKind returns nothing for codes outside 1...11, 0x20 and 0x21, so a code such as 0x0C
    // fails as unknownKind.
    const auto kind = messageKind(code);
    if (!kind) {
        throw WireError::unknownKind(code);
    }
    return *kind;
}

}  // namespace rf::WireCodec
