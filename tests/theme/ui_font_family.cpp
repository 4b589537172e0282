// Prints the theme's UI font families as one Pango family list, for the
// glyph check of the language tables.
#include <iostream>

#include "theme/app_theme.h"

int main() {
  std::string families = vessa::AppTheme{}.fontFamily;
  for (const std::string& family : vessa::AppTheme::fontFamilyFallback()) families += "," + family;
  std::cout << families << '\n';
}
