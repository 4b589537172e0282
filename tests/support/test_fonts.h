#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vessa::test {

// Writes the fonts that `fonts` describes into `directory` with Debian's
// fontTools (support/make_test_fonts.py names the fields of each JSON
// object). Throws std::runtime_error with the script's error output when it
// fails.
void makeTestFonts(const std::filesystem::path& directory, const std::vector<std::string>& fonts);

// The bytes of a file, empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// While it lives, Pango's default font map reads a fontconfig configuration
// of its own that holds DejaVu Sans Mono only, so the fonts a test
// registers go there; the configuration before it (the pinned one, or
// fontconfig's current one) comes back afterwards. Without it they would stay in the
// process for every later test, and a painting golden's fallback face could
// become one of them.
class ScopedFontConfiguration {
 public:
  ScopedFontConfiguration();
  ~ScopedFontConfiguration();
  ScopedFontConfiguration(const ScopedFontConfiguration&) = delete;
  ScopedFontConfiguration& operator=(const ScopedFontConfiguration&) = delete;

 private:
  void* previous_ = nullptr;  // an FcConfig reference, or none for the current one
};

}  // namespace vessa::test
