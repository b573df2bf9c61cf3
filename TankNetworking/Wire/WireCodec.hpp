#pragma once

// The message header that opens every session message and datagram (layout in
// WireProtocol.hpp). The codecs of the messages and packets, and the checks of received
// values, add their own operations to this namespace in their own headers.

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"

namespace rf::WireCodec {

// Magic, version and kind code. Cannot fail.
void writeHeader(MessageKind kind, ByteWriter& writer);

// Checks magic, then version, then kind, and stops at the first bad field: a wrong
// magic is `badMagic` whatever follows, another version `unsupportedVersion` whatever
// the kind byte, then `unknownKind`; `truncated` when the field is missing.
MessageKind readHeader(ByteReader& reader);

}  // namespace rf::WireCodec
