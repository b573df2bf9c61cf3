/*
 * Builds the DNS-SD TXT record from an advertisement, appending keys in a fixed order with numbers
 * written as std::to_string decimal text.
 */
#include "TankNetworking/ServiceAdvertiser.hpp"

#include "TankNetworking/WireProtocol.hpp"
#include "TankSimulation/UnicodeText.hpp"

namespace rf {

TXTRecord makeTXTRecord(const Advertisement& advertisement) {
    TXTRecord record;
    record.emplace_back("v", std::to_string(WireProtocol::version));
    record.emplace_back("sid", std::to_string(advertisement.sessionID));
    // Cut by characters rather than bytes, with WireProtocol::maxNameLength as the count.
    record.emplace_back("name", text::prefixCharacters(
                                    advertisement.name,
                                    static_cast<std::size_t>(WireProtocol::maxNameLength)));
    record.emplace_back("players", std::to_string(advertisement.players));
    record.emplace_back("max", std::to_string(advertisement.maxPlayers));
    // The key is left out entirely when the advertisement has no datagram port.
    if (advertisement.udpPort) {
        record.emplace_back("udp", std::to_string(*advertisement.udpPort));
    }
    return record;
}

}  // namespace rf
