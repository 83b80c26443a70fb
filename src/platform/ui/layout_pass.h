#pragma once
// Internal to the UI framework: the display pass that lays out windows on the main queue, as the
// phone does at the end of a run-loop turn.

namespace orn::ui {

class Window;

// Asks for one pass over `window` (and every other window asking) on the main queue. Requests made
// before the pass runs share it.
void requestLayoutPass(Window& window);

}  // namespace orn::ui
