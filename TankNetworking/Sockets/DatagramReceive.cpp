/*
 * Sorts a UDP receive error into one the receive loop skips and goes on after, or one that ends
 * the loop; message_size covers a datagram too long for the buffer.
 */
#include "TankNetworking/Sockets/DatagramReceive.hpp"

#include <asio/error.hpp>

namespace rf {

bool isTransientDatagramReceiveError(const std::error_code& error) {
    return error == asio::error::connection_refused || error == asio::error::connection_reset ||
           error == asio::error::host_unreachable || error == asio::error::network_unreachable ||
           error == asio::error::would_block || error == asio::error::try_again ||
           error == asio::error::interrupted || error == asio::error::message_size;
}

}  // namespace rf
