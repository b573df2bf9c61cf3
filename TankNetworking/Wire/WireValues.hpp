#pragma once

// Simulation values in their wire form, on top of the primitives of ByteWriter and
// ByteReader (layouts in WireValues.cpp).

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"

namespace rf {

struct Arena;
struct MatchPhase;
struct MatchRules;
struct Shell;
struct Tank;
struct TankCommand;
struct TankID;
struct TankTuning;
struct Vec2;
struct WorldEvent;
struct WorldSnapshot;

namespace WireValues {

// Writers that throw WireError leave partial bytes behind; the message encoders then drop
// the message.
void write(ByteWriter& writer, TankID id);  // throws for an id outside 0...255
void write(ByteWriter& writer, const TankCommand& command);
void write(ByteWriter& writer, const Tank& tank);
void write(ByteWriter& writer, const Shell& shell);
void write(ByteWriter& writer, const MatchPhase& phase);
void write(ByteWriter& writer, const WorldEvent& event);
void write(ByteWriter& writer, const Arena& arena);
void write(ByteWriter& writer, const TankTuning& tuning);
void write(ByteWriter& writer, const MatchRules& rules);
// A snapshot's fields from its tick through its tanks, without shells.
void writeSnapshotHeadAndTanks(ByteWriter& writer, const WorldSnapshot& snapshot);
// The head and tanks, then the newest 48 shells.
void write(ByteWriter& writer, const WorldSnapshot& snapshot);

// Readers throw WireError like the primitive reads. Tanks, snapshots, arenas and tunings
// also pass their checks of WireValidation.hpp; commands, events, phases and vectors are
// only checked for their form.
Vec2 readVector(ByteReader& reader);
TankCommand readTankCommand(ByteReader& reader);
Tank readTank(ByteReader& reader);
MatchPhase readMatchPhase(ByteReader& reader);
WorldSnapshot readWorldSnapshot(ByteReader& reader);
// The same into `into`, reusing its lists' storage. After a throw, `into` holds a
// snapshot of no meaning.
void readWorldSnapshot(ByteReader& reader, WorldSnapshot& into);
Arena readArena(ByteReader& reader);
TankTuning readTankTuning(ByteReader& reader);
WorldEvent readWorldEvent(ByteReader& reader);

}  // namespace WireValues
}  // namespace rf
