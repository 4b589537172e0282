#pragma once

namespace vessa::ui {

// Lets previewed markdown files render as documents: selectable, in the
// document density, a reading column full screen.
void installRenderedFileDocuments();

}  // namespace vessa::ui
