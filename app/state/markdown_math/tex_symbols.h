#pragma once

#include <optional>
#include <string_view>

#include "state/markdown_math/tex_parser.h"

namespace vessa {

struct TexSymbol {
  char32_t codepoint = 0;
  TexAtom atom = TexAtom::ord;
};

struct TexLargeOperator {
  char32_t codepoint = 0;
  bool limits = false;
};

struct TexFunctionName {
  std::string_view text;
  bool limits = false;
};

// The control words of the subset, by name (without the backslash).
std::optional<TexSymbol> texSymbolCommand(std::string_view name);
std::optional<TexLargeOperator> texLargeOperatorCommand(std::string_view name);
std::optional<TexFunctionName> texFunctionCommand(std::string_view name);
// A space command's width in em.
std::optional<double> texSpaceCommand(std::string_view name);
// The combining mark an accent command puts above its base.
std::optional<char32_t> texAccentCommand(std::string_view name);
// How a character typed as itself spaces (a relation, a binary operator...).
TexAtom texAtomOfCharacter(char32_t codepoint);
// A large operator typed as itself (U+2211 for \sum).
std::optional<TexLargeOperator> texLargeOperatorOfCharacter(char32_t codepoint);

// The letter in the alphabet of `letters`, from the Mathematical
// Alphanumeric Symbols (with the letters Unicode placed elsewhere).
char32_t texStyledLetter(char32_t codepoint, TexLetters letters);

}  // namespace vessa
