#pragma once
// Tests: returns the UI to the state of a freshly launched process (application at launch, empty
// image catalogue, main screen of its default size), so that one test's windows and images never
// leak into the next. Main thread.

namespace orn::ui {

void resetForTesting();

}  // namespace orn::ui
