// The body of a join grant from a host: the fuzzer's bytes follow a joinAccepted header, so
// every run goes through the grant reader and its checks. A grant that is accepted must
// encode and decode back to itself.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rf;
    std::vector<std::uint8_t> message{0x52, 0x46, WireProtocol::version,
                                      static_cast<std::uint8_t>(MessageKind::joinAccepted)};
    message.insert(message.end(), data, data + size);
    try {
        const SessionMessage decoded = WireCodec::decodeSessionMessage(message);
        const auto* accepted = decoded.as<SessionMessage::JoinAccepted>();
        RF_FUZZ_EXPECT(accepted != nullptr);
        const auto encoded = WireCodec::encode(decoded);
        RF_FUZZ_EXPECT(!encoded.empty());
        RF_FUZZ_EXPECT(WireCodec::decodeSessionMessage(encoded) == decoded);
    } catch (const WireError&) {
    }
    return 0;
}
