#pragma once

// A player's input device as the game session takes it: one object that both drives the
// tank and can ask for a pause. Tests hand the session such devices in place of the real
// keyboard, mouse and game controllers.

#include "TankInput/ControlIntent.hpp"

namespace rf {

class InputDevice : public ControlSource, public PauseSource {};

}  // namespace rf
