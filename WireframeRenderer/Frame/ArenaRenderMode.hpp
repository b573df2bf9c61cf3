#pragma once

// How the arena view paces its frames. The app model picks the mode from what the window
// shows; the view on the GPU side follows it.

namespace rf {

// `continuous` draws every display refresh and steps the game; `onDemand` draws only when asked
// (the menus over a still arena); `suspended` draws nothing.
enum class ArenaRenderMode { continuous, onDemand, suspended };

}  // namespace rf
