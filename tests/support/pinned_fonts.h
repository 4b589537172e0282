#pragma once

namespace vessa::test {

// Makes Pango lay text out with fonts named here only, loaded from their
// Debian packages' files (fonts-dejavu-core, fonts-material-design-icons-
// iconfont) through a fontconfig configuration of the test's own, so that
// painted goldens do not follow the desktop's fonts. Every family falls back
// to DejaVu Sans. False (with a message) when a file is missing.
bool pinTestFonts();

}  // namespace vessa::test
