#pragma once

#include <filesystem>
#include <vector>

#include "state/terminal_fonts/fontconfig_owned.h"

namespace vessa {

// Makes font files usable by family name: fontconfig takes them as
// application fonts of the configuration Pango's default font map reads,
// and the map is told to look again. Main loop only.
class TerminalFontEngine {
 public:
  TerminalFontEngine() = default;
  virtual ~TerminalFontEngine() = default;
  TerminalFontEngine(const TerminalFontEngine&) = delete;
  TerminalFontEngine& operator=(const TerminalFontEngine&) = delete;

  // PlatformError when Pango does not use fontconfig or fontconfig cannot
  // read the file.
  void addFontFile(const std::filesystem::path& file);
  // New layouts see every file added so far. The view layer's engine also
  // makes a terminal that already shows text take them on its next font
  // change.
  virtual void refresh();

 protected:
  // A reinitialised fontconfig (the desktop's fonts changed) keeps no
  // application fonts: adds every file again to the configuration in use.
  // True when it had to.
  bool reassert();

 private:
  std::vector<std::filesystem::path> files_;
  // The configuration the files were added to, held so that its address
  // cannot be reused by another one.
  FcConfigPtr config_;
};

}  // namespace vessa
