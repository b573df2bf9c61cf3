#pragma once

// Every header of the sockets layer includes this. TankNetworkingSockets defines the macro for
// itself and for every target that links it, so only what links the sockets can include their
// headers: the sessions and the app's layers beneath the executable reach the network through
// the transport contracts alone, and an include that breaks that fails to compile.

#ifndef RF_LINKS_TANK_NETWORKING_SOCKETS
#error "Only what links TankNetworkingSockets may include its headers"
#endif
