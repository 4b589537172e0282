#pragma once

namespace vessa::ui {

// Hands the file views the region that puts select and copy chips over
// their read-only text. Main loop only; once at start.
void installSelectableFileRegions();

}  // namespace vessa::ui
