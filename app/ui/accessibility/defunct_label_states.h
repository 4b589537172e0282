#pragma once

namespace vessa::ui {

// GTK's label accessible answers no state set at all once its label is
// gone, and screen readers (and the accessibility bridge's own cache walk)
// then trip over it while they still hold the object. From this call on it
// answers "defunct", as every other widget accessible does. Idempotent.
void keepDefunctLabelsAnswering();

}  // namespace vessa::ui
