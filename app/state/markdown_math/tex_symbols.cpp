/*
 * Holds the fixed tables that give TeX command names their meaning, and the lookups made in them.
 * A command lookup takes a name without its backslash, compares it exactly and returns an empty
 * optional when no entry fits, which lets the caller try one table after another. Two further
 * lookups go from a typed character to its spacing class or large operator, using the same tables.
 * Separately, texStyledLetter maps a plain letter to its styled Unicode form by arithmetic plus
 * lists of exceptions. The tables are constant, so the functions share no changing state.
 */
#include "state/markdown_math/tex_symbols.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vessa {
namespace {

// Not a pair like the entries of the other tables, so findNamed does not fit it and
// texSymbolCommand has a loop of its own.
struct NamedSymbol {
  std::string_view name;
  char32_t codepoint;
  TexAtom atom;
};

using A = TexAtom;

// Several names may share a code point, such as le and leq. Order matters to texAtomOfCharacter,
// which takes the first entry for a character whose class is not ord.
constexpr std::array symbols = std::to_array<NamedSymbol>({
    // Greek: lower case is italic in math, upper case upright.
    {"alpha", U'α', A::ord}, {"beta", U'β', A::ord}, {"gamma", U'γ', A::ord}, {"delta", U'δ', A::ord},
    {"epsilon", U'ϵ', A::ord}, {"varepsilon", U'ε', A::ord}, {"zeta", U'ζ', A::ord}, {"eta", U'η', A::ord},
    {"theta", U'θ', A::ord}, {"vartheta", U'ϑ', A::ord}, {"iota", U'ι', A::ord}, {"kappa", U'κ', A::ord},
    {"lambda", U'λ', A::ord}, {"mu", U'μ', A::ord}, {"nu", U'ν', A::ord}, {"xi", U'ξ', A::ord},
    {"pi", U'π', A::ord}, {"varpi", U'ϖ', A::ord}, {"rho", U'ρ', A::ord}, {"varrho", U'ϱ', A::ord},
    {"sigma", U'σ', A::ord}, {"varsigma", U'ς', A::ord}, {"tau", U'τ', A::ord}, {"upsilon", U'υ', A::ord},
    {"phi", U'ϕ', A::ord}, {"varphi", U'φ', A::ord}, {"chi", U'χ', A::ord}, {"psi", U'ψ', A::ord},
    {"omega", U'ω', A::ord}, {"Gamma", U'Γ', A::ord}, {"Delta", U'Δ', A::ord}, {"Theta", U'Θ', A::ord},
    {"Lambda", U'Λ', A::ord}, {"Xi", U'Ξ', A::ord}, {"Pi", U'Π', A::ord}, {"Sigma", U'Σ', A::ord},
    {"Upsilon", U'Υ', A::ord}, {"Phi", U'Φ', A::ord}, {"Psi", U'Ψ', A::ord}, {"Omega", U'Ω', A::ord},
    // Relations.
    {"le", U'≤', A::rel}, {"leq", U'≤', A::rel}, {"ge", U'≥', A::rel}, {"geq", U'≥', A::rel},
    {"leqslant", U'⩽', A::rel}, {"geqslant", U'⩾', A::rel}, {"ne", U'≠', A::rel}, {"neq", U'≠', A::rel},
    {"approx", U'≈', A::rel}, {"equiv", U'≡', A::rel}, {"sim", U'∼', A::rel}, {"simeq", U'≃', A::rel},
    {"cong", U'≅', A::rel}, {"propto", U'∝', A::rel}, {"ll", U'≪', A::rel}, {"gg", U'≫', A::rel},
    {"to", U'→', A::rel}, {"rightarrow", U'→', A::rel}, {"leftarrow", U'←', A::rel}, {"gets", U'←', A::rel},
    {"leftrightarrow", U'↔', A::rel}, {"Rightarrow", U'⇒', A::rel}, {"Leftarrow", U'⇐', A::rel},
    {"Leftrightarrow", U'⇔', A::rel}, {"implies", U'⟹', A::rel}, {"iff", U'⟺', A::rel},
    {"longrightarrow", U'⟶', A::rel}, {"longleftarrow", U'⟵', A::rel}, {"mapsto", U'↦', A::rel},
    {"uparrow", U'↑', A::rel}, {"downarrow", U'↓', A::rel}, {"in", U'∈', A::rel}, {"notin", U'∉', A::rel},
    {"ni", U'∋', A::rel}, {"subset", U'⊂', A::rel}, {"supset", U'⊃', A::rel}, {"subseteq", U'⊆', A::rel},
    {"supseteq", U'⊇', A::rel}, {"perp", U'⊥', A::rel}, {"mid", U'∣', A::rel}, {"parallel", U'∥', A::rel},
    {"prec", U'≺', A::rel}, {"succ", U'≻', A::rel}, {"vdash", U'⊢', A::rel}, {"models", U'⊨', A::rel},
    // Binary operators.
    {"cdot", U'⋅', A::bin}, {"times", U'×', A::bin}, {"div", U'÷', A::bin}, {"pm", U'±', A::bin},
    {"mp", U'∓', A::bin}, {"cup", U'∪', A::bin}, {"cap", U'∩', A::bin}, {"setminus", U'∖', A::bin},
    {"wedge", U'∧', A::bin}, {"land", U'∧', A::bin}, {"vee", U'∨', A::bin}, {"lor", U'∨', A::bin},
    {"oplus", U'⊕', A::bin}, {"otimes", U'⊗', A::bin}, {"circ", U'∘', A::bin}, {"bullet", U'∙', A::bin},
    {"ast", U'∗', A::bin}, {"star", U'⋆', A::bin},
    // Ordinary symbols.
    {"infty", U'∞', A::ord}, {"partial", U'∂', A::ord}, {"nabla", U'∇', A::ord}, {"forall", U'∀', A::ord},
    {"exists", U'∃', A::ord}, {"nexists", U'∄', A::ord}, {"emptyset", U'∅', A::ord},
    {"varnothing", U'∅', A::ord}, {"neg", U'¬', A::ord}, {"lnot", U'¬', A::ord}, {"ell", U'ℓ', A::ord},
    {"hbar", U'ℏ', A::ord}, {"Re", U'ℜ', A::ord}, {"Im", U'ℑ', A::ord}, {"aleph", U'ℵ', A::ord},
    {"prime", U'′', A::ord}, {"angle", U'∠', A::ord}, {"triangle", U'△', A::ord}, {"top", U'⊤', A::ord},
    {"bot", U'⊥', A::ord}, {"ldots", U'…', A::inner}, {"dots", U'…', A::inner}, {"cdots", U'⋯', A::inner},
    {"vdots", U'⋮', A::ord}, {"ddots", U'⋱', A::inner}, {"colon", U':', A::punct},
    {"backslash", U'\\', A::ord}, {"vert", U'|', A::ord}, {"Vert", U'‖', A::ord},
    // Delimiters.
    {"{", U'{', A::open}, {"}", U'}', A::close}, {"lbrace", U'{', A::open}, {"rbrace", U'}', A::close},
    {"langle", U'⟨', A::open}, {"rangle", U'⟩', A::close}, {"lfloor", U'⌊', A::open},
    {"rfloor", U'⌋', A::close}, {"lceil", U'⌈', A::open}, {"rceil", U'⌉', A::close},
    {"lvert", U'|', A::open}, {"rvert", U'|', A::close}, {"lVert", U'‖', A::open}, {"rVert", U'‖', A::close},
    {"|", U'‖', A::ord},
    // Escaped characters.
    {"%", U'%', A::ord}, {"$", U'$', A::ord}, {"#", U'#', A::ord}, {"&", U'&', A::ord}, {"_", U'_', A::ord},
});

// The flag asks for limits above and below: set for sums, products and the like, clear for the
// integrals.
constexpr std::array largeOperators = std::to_array<std::pair<std::string_view, TexLargeOperator>>({
    {"sum", {U'∑', true}}, {"prod", {U'∏', true}}, {"coprod", {U'∐', true}}, {"bigcup", {U'⋃', true}},
    {"bigcap", {U'⋂', true}}, {"bigoplus", {U'⨁', true}}, {"bigotimes", {U'⨂', true}},
    {"bigvee", {U'⋁', true}}, {"bigwedge", {U'⋀', true}}, {"int", {U'∫', false}}, {"iint", {U'∬', false}},
    {"iiint", {U'∭', false}}, {"oint", {U'∮', false}},
});

// The printed text can differ from the command: limsup prints lim sup, where the parser turns the
// space into a space node, and bmod prints mod. The flag means the same as for the large
// operators, so it is set for lim and clear for log.
constexpr std::array functions = std::to_array<std::pair<std::string_view, TexFunctionName>>({
    {"sin", {"sin", false}},   {"cos", {"cos", false}},       {"tan", {"tan", false}},
    {"cot", {"cot", false}},   {"sec", {"sec", false}},       {"csc", {"csc", false}},
    {"arcsin", {"arcsin", false}}, {"arccos", {"arccos", false}}, {"arctan", {"arctan", false}},
    {"sinh", {"sinh", false}}, {"cosh", {"cosh", false}},     {"tanh", {"tanh", false}},
    {"log", {"log", false}},   {"ln", {"ln", false}},         {"lg", {"lg", false}},
    {"exp", {"exp", false}},   {"dim", {"dim", false}},       {"ker", {"ker", false}},
    {"deg", {"deg", false}},   {"arg", {"arg", false}},       {"hom", {"hom", false}},
    {"det", {"det", true}},    {"gcd", {"gcd", true}},        {"lim", {"lim", true}},
    {"limsup", {"lim sup", true}}, {"liminf", {"lim inf", true}}, {"max", {"max", true}},
    {"min", {"min", true}},    {"sup", {"sup", true}},        {"inf", {"inf", true}},
    {"Pr", {"Pr", true}},      {"bmod", {"mod", false}},
});

// Widths in em, written over 18 because TeX divides the em into 18 math units: a comma gives 3/18,
// about 0.167 em. A negative width pulls the neighbours together.
constexpr std::array spaces = std::to_array<std::pair<std::string_view, double>>({
    {",", 3.0 / 18}, {"thinspace", 3.0 / 18}, {":", 4.0 / 18}, {">", 4.0 / 18}, {"medspace", 4.0 / 18},
    {";", 5.0 / 18}, {"thickspace", 5.0 / 18}, {"!", -3.0 / 18}, {"negthinspace", -3.0 / 18},
    {" ", 1.0 / 3}, {"quad", 1.0}, {"qquad", 2.0},
});

// The values are Unicode combining marks. The wide forms have the same mark as the plain ones, so
// the parser builds equal nodes for \hat{x} and \widehat{x}.
constexpr std::array accents = std::to_array<std::pair<std::string_view, char32_t>>({
    {"hat", U'\u0302'}, {"widehat", U'\u0302'}, {"bar", U'\u0304'}, {"vec", U'\u20D7'},
    {"tilde", U'\u0303'}, {"widetilde", U'\u0303'}, {"dot", U'\u0307'}, {"ddot", U'\u0308'},
    {"check", U'\u030C'}, {"breve", U'\u0306'}, {"acute", U'\u0301'}, {"grave", U'\u0300'},
});

// Works on tables of pairs and returns a copy of the second member. Absence shows as an empty
// optional rather than a special value, so any width or code point can be stored.
template <typename Table>
auto findNamed(const Table& table, std::string_view name) -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// A run of 25 code points, final sigma included. Variants such as ϑ and ϕ lie outside it and have
// their own cases in texStyledLetter.
bool isLowerGreek(char32_t c) { return c >= U'α' && c <= U'ω'; }

}  // namespace

// Expects the plain character. One that the chosen style does not cover comes back unchanged.
char32_t texStyledLetter(char32_t c, TexLetters letters) {
  const bool lower = c >= U'a' && c <= U'z';
  const bool upper = c >= U'A' && c <= U'Z';
  const bool digit = c >= U'0' && c <= U'9';
  switch (letters) {
    case TexLetters::roman:
      return c;
    case TexLetters::italic:
      // The regular place of italic h, U+1D455, is unassigned in Unicode because the letter
      // already exists as U+210E. This test must therefore come before the range below.
      if (c == U'h') return U'ℎ';
      // The distance from a is added to the styled a: x is 0x17 further on, and 0x1D44E + 0x17 is
      // 0x1D465.
      if (lower) return 0x1D44E + (c - U'a');
      if (upper) return 0x1D434 + (c - U'A');
      // Both blocks have the same order, so β becomes 0x1D6FD and ω, 0x18 after α, becomes
      // 0x1D714.
      if (isLowerGreek(c)) return 0x1D6FC + (c - U'α');
      // The styled variants follow ω in an order unlike that of their plain code points, so
      // arithmetic does not work and each needs a case.
      switch (c) {
        case U'ϵ':
          return 0x1D716;
        case U'ϑ':
          return 0x1D717;
        case U'ϰ':
          return 0x1D718;
        case U'ϕ':
          return 0x1D719;
        case U'ϱ':
          return 0x1D71A;
        case U'ϖ':
          return 0x1D71B;
        default:
          // Digits and capital Greek end up here and stay upright.
          return c;
      }
    case TexLetters::bold:
      if (lower) return 0x1D41A + (c - U'a');
      if (upper) return 0x1D400 + (c - U'A');
      // Digits have a block apart from the letters: 5 becomes 0x1D7D3.
      if (digit) return 0x1D7CE + (c - U'0');
      return c;
    case TexLetters::blackboard: {
      // These capitals have their double-struck forms outside the block, and their places inside
      // it are unassigned: R would land on 0x1D549 instead of ℝ.
      constexpr std::array<std::pair<char32_t, char32_t>, 7> holes{
          {{U'C', U'ℂ'}, {U'H', U'ℍ'}, {U'N', U'ℕ'}, {U'P', U'ℙ'}, {U'Q', U'ℚ'}, {U'R', U'ℝ'}, {U'Z', U'ℤ'}}};
      // Has to run before the range tests, which accept these letters too.
      for (auto [from, to] : holes) {
        if (c == from) return to;
      }
      if (lower) return 0x1D552 + (c - U'a');
      if (upper) return 0x1D538 + (c - U'A');
      if (digit) return 0x1D7D8 + (c - U'0');
      return c;
    }
    case TexLetters::calligraphic: {
      // The script alphabet has the same kind of gaps, in lower case as well: B would land on the
      // unassigned 0x1D49D instead of ℬ.
      constexpr std::array<std::pair<char32_t, char32_t>, 11> holes{
          {{U'B', U'ℬ'}, {U'E', U'ℰ'}, {U'F', U'ℱ'}, {U'H', U'ℋ'}, {U'I', U'ℐ'}, {U'L', U'ℒ'}, {U'M', U'ℳ'},
           {U'R', U'ℛ'}, {U'e', U'ℯ'}, {U'g', U'ℊ'}, {U'o', U'ℴ'}}};
      for (auto [from, to] : holes) {
        if (c == from) return to;
      }
      if (lower) return 0x1D4B6 + (c - U'a');
      if (upper) return 0x1D49C + (c - U'A');
      // Unicode has no script digits, so digits stay plain.
      return c;
    }
  }
  // Each enumerator returns above, so this is reached only for a value outside the enumeration.
  return c;
}

std::optional<TexSymbol> texSymbolCommand(std::string_view name) {
  for (const NamedSymbol& symbol : symbols) {
    if (symbol.name == name) return TexSymbol{symbol.codepoint, symbol.atom};
  }
  return std::nullopt;
}

std::optional<TexLargeOperator> texLargeOperatorCommand(std::string_view name) {
  return findNamed(largeOperators, name);
}

std::optional<TexFunctionName> texFunctionCommand(std::string_view name) { return findNamed(functions, name); }

std::optional<double> texSpaceCommand(std::string_view name) { return findNamed(spaces, name); }

std::optional<char32_t> texAccentCommand(std::string_view name) { return findNamed(accents, name); }

TexAtom texAtomOfCharacter(char32_t c) {
  // Decided before the table is searched: a typed colon is a relation, while the table lists the
  // same character as punctuation for \colon.
  switch (c) {
    case U'+':
    case U'-':
    case U'*':
      return A::bin;
    case U'=':
    case U'<':
    case U'>':
    case U':':
      return A::rel;
    case U'(':
    case U'[':
      return A::open;
    case U')':
    case U']':
    case U'!':
    case U'?':
      return A::close;
    case U',':
    case U';':
      return A::punct;
    default:
      break;
  }
  for (const NamedSymbol& symbol : symbols) {
    // Passing over ord entries gives a character with two meanings the more specific one: ⊥ is rel
    // as perp and ord as bot, and comes out as rel. A character listed only as ord reaches the
    // same answer through the final return.
    if (symbol.codepoint == c && symbol.atom != A::ord) return symbol.atom;
  }
  return A::ord;
}

// The parser asks this before it asks for a spacing class, because the symbol table has no entry
// for these signs and they would come out as ordinary symbols.
std::optional<TexLargeOperator> texLargeOperatorOfCharacter(char32_t c) {
  for (const auto& [name, op] : largeOperators) {
    if (op.codepoint == c) return op;
  }
  return std::nullopt;
}

}  // namespace vessa
