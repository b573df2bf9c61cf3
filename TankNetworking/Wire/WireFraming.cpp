/*
 * Builds one stream frame: a 32-bit length is written through ByteWriter, and the payload bytes
 * are then appended after it.
 */
#include "TankNetworking/Wire/WireFraming.hpp"

#include <limits>

#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf::Framing {

namespace {

constexpr std::size_t lengthFieldSize = 4;

}  // namespace

std::vector<std::uint8_t> frame(std::span<const std::uint8_t> payload) {
    RF_PRECONDITION(payload.size() <= std::numeric_limits<std::uint32_t>::max(),
                    "a framed payload must fit a 32-bit length");
    // The capacity covers the length field and the payload, so a 10-byte payload gives a 14-byte
    // frame whose first four bytes hold 10.
    ByteWriter writer(static_cast<std::int64_t>(payload.size() + lengthFieldSize));
    writer.write(static_cast<std::uint32_t>(payload.size()));
    std::vector<std::uint8_t> bytes = std::move(writer).takeBytes();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace rf::Framing
