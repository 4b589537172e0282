#pragma once

namespace vessa::ui {

// Many of GTK's widget accessibles (labels, buttons and their kinds, entries,
// expanders, windows) answer no state set at all once their widget is gone,
// and screen readers (and the accessibility bridge's own cache walk) then
// trip over it while they still hold the object. From this call on every
// widget accessible answers "defunct" then, as GTK's own base class does.
// Idempotent.
void keepDefunctAccessiblesAnswering();

}  // namespace vessa::ui
