// One datagram from a peer. It must decode to a packet or end in a WireError; a decoded
// packet fits one datagram, so it must encode whole and decode back to itself.

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/WireError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rf;
    try {
        const GamePacket packet =
            WireCodec::decodeGamePacket(std::span<const std::uint8_t>(data, size));
        const auto encoded = WireCodec::encode(packet);
        RF_FUZZ_EXPECT(encoded.size() == size);
        RF_FUZZ_EXPECT(WireCodec::decodeGamePacket(encoded) == packet);
    } catch (const WireError&) {
    }
    return 0;
}
