// Bytes of a peer's stream channel: a run of frames, each a length and a session message.
// Every frame must decode to a message or end in a WireError; a decoded message must encode
// and decode back to itself (a hello to its first 24 characters).

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.hpp"
#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankNetworking/Wire/WireFraming.hpp"
#include "TankSimulation/Text/PlayerName.hpp"

namespace {

void checkMessage(std::span<const std::uint8_t> payload) {
    using namespace rf;
    try {
        const SessionMessage message = WireCodec::decodeSessionMessage(payload);
        const auto encoded = WireCodec::encode(message);
        RF_FUZZ_EXPECT(!encoded.empty());
        const SessionMessage again = WireCodec::decodeSessionMessage(encoded);
        if (const auto* hello = message.as<SessionMessage::Hello>()) {
            RF_FUZZ_EXPECT(
                again == SessionMessage(SessionMessage::Hello{PlayerName::cut(hello->playerName)}));
        } else {
            RF_FUZZ_EXPECT(again == message);
        }
        RF_FUZZ_EXPECT(Framing::frame(encoded).size() == encoded.size() + 4);
    } catch (const WireError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    std::size_t offset = 0;
    while (stream.size() - offset >= 4) {
        rf::ByteReader lengthReader(stream.subspan(offset, 4));
        const std::size_t length = lengthReader.readUInt32();
        offset += 4;
        if (length > stream.size() - offset) {
            break;  // the rest of the frame has not arrived
        }
        checkMessage(stream.subspan(offset, length));
        offset += length;
    }
    // The whole input as one message too, so unframed seeds reach the decoder directly.
    checkMessage(stream);
    return 0;
}
