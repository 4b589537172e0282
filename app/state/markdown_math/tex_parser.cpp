/*
 * Turns a TeX math string into a tree of TexNode by recursive descent over the bytes. parseTex
 * checks the length, runs one Parser and turns a thrown syntax error into a result value.
 * parseList collects atoms and hangs scripts on them, while parseAtom and parseCommand build
 * single nodes and lead back to parseList for nested content. All of them share one cursor, the
 * current letter style and a depth count. A list stops in front of its end token, so whoever
 * opened the list must consume that token before going on.
 */
#include "state/markdown_math/tex_parser.h"

#include <array>
#include <utility>

#include "state/markdown_math/tex_symbols.h"

namespace vessa {
namespace {

// Unwinds the parse to `parseTex`, which turns it into the error value.
struct TexSyntaxError {
  std::string message;
  // Cursor position at the throw, in bytes.
  std::size_t offset;
};

// Where a list stops: the token that ends it is left for the caller.
enum class ListEnd { source, brace, bracket, right, cell };

struct Environment {
  std::string_view name;
  TexTableKind kind;
  // 0 means no delimiter on that side, so cases has a brace on the left only.
  char32_t open, close;
};

// Names are compared exactly, star included, and may hold just ASCII letters and stars, because
// readEnvironmentName stops at anything else.
constexpr std::array environments = std::to_array<Environment>({
    {"matrix", TexTableKind::matrix, 0, 0},
    {"pmatrix", TexTableKind::matrix, U'(', U')'},
    {"bmatrix", TexTableKind::matrix, U'[', U']'},
    {"Bmatrix", TexTableKind::matrix, U'{', U'}'},
    {"vmatrix", TexTableKind::matrix, U'|', U'|'},
    {"Vmatrix", TexTableKind::matrix, U'‖', U'‖'},
    {"cases", TexTableKind::cases, U'{', 0},
    {"aligned", TexTableKind::aligned, 0, 0},
    {"align", TexTableKind::aligned, 0, 0},
    {"align*", TexTableKind::aligned, 0, 0},
    {"gathered", TexTableKind::gathered, 0, 0},
});

struct SizedDelimiterCommand {
  std::string_view name;
  double em;
  // The l, r and m forms differ from the plain one in this class alone: \big and \bigl are both
  // 1.2 em, but ord against open.
  TexAtom atom;
};

constexpr std::array sizedDelimiters = std::to_array<SizedDelimiterCommand>({
    {"big", 1.2, TexAtom::ord},   {"Big", 1.8, TexAtom::ord},   {"bigg", 2.4, TexAtom::ord},
    {"Bigg", 3.0, TexAtom::ord},  {"bigl", 1.2, TexAtom::open}, {"Bigl", 1.8, TexAtom::open},
    {"biggl", 2.4, TexAtom::open}, {"Biggl", 3.0, TexAtom::open}, {"bigr", 1.2, TexAtom::close},
    {"Bigr", 1.8, TexAtom::close}, {"biggr", 2.4, TexAtom::close}, {"Biggr", 3.0, TexAtom::close},
    {"bigm", 1.2, TexAtom::rel},  {"Bigm", 1.8, TexAtom::rel},  {"biggm", 2.4, TexAtom::rel},
    {"Biggm", 3.0, TexAtom::rel},
});

// ASCII only and independent of the locale, so the bytes of a multi-byte character never extend a
// command name.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

TexNode group(std::vector<TexNode> children = {}) {
  TexNode node;
  node.kind = TexNodeKind::group;
  node.children = std::move(children);
  return node;
}

TexNode symbolNode(char32_t codepoint, TexAtom atom, TexLetters letters) {
  TexNode node;
  node.kind = TexNodeKind::symbol;
  node.symbol = codepoint;
  node.atom = atom;
  node.letters = letters;
  return node;
}

class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source) {}

  TexNode parseFormula() {
    TexNode formula = parseList(ListEnd::source);
    if (pos_ < source_.size()) fail(peekChar() == '}' ? "unbalanced }" : "unexpected token");
    return formula;
  }

 private:
  // Each nested list, argument and environment counts one level.
  struct DepthGuard {
    // A throw from here skips the destructor and leaves the count one too high, which no longer
    // matters because the throw ends the whole parse.
    explicit DepthGuard(Parser& p) : parser(p) {
      // The outermost list is level 1, so with a bound of 64 a formula can hold 63 nested brace
      // pairs and fails on the 64th.
      if (++parser.depth_ > texMaxDepth) parser.fail("nested too deeply");
    }
    // Siblings do not add up: in {a}+{b} both groups sit at level 2.
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // Never returns, which lets methods with a result end in a call to it. The error carries the
  // cursor as it stands, so code that wants to report an earlier place must move pos_ back first.
  [[noreturn]] void fail(std::string message) const { throw TexSyntaxError{std::move(message), pos_}; }

  bool atEnd() const { return pos_ >= source_.size(); }
  // The end of input reads as NUL, which matches none of the characters the grammar tests for.
  char peekChar() const { return atEnd() ? '\0' : source_[pos_]; }

  // A comment runs from % up to the newline, and the next round skips the newline as a space.
  void skipSpaces() {
    while (!atEnd()) {
      if (isSpace(source_[pos_])) {
        ++pos_;
      } else if (source_[pos_] == '%') {
        while (!atEnd() && source_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads one UTF-8 sequence and moves past it. The cursor must not be at the end, because the
  // first byte is read before any bounds test.
  char32_t readCodepoint() {
    const auto byte = static_cast<unsigned char>(source_[pos_]);
    // The leading bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is
    // 4. A stray continuation byte yields 0 and is refused.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos_ + length > source_.size()) fail("invalid UTF-8");
    // The shifted mask keeps the payload bits of the first byte. For − (E2 88 92) the length is 3,
    // the mask 0x0F leaves 2, and the next two bytes extend it to 0x88 and then 0x2212.
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(source_[pos_ + i]);
      if ((next & 0xC0) != 0x80) fail("invalid UTF-8");
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length: the least code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, so it is refused as overlong, as are surrogates and values above U+10FFFF.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fail("invalid UTF-8");
    pos_ += length;
    return c;
  }

  // The name after a backslash: letters, or one other character.
  std::string_view peekCommand() const {
    // Empty both when the cursor is not on a backslash and when the backslash is the last byte, so
    // callers can compare the result without further tests.
    if (peekChar() != '\\' || pos_ + 1 >= source_.size()) return {};
    std::size_t end = pos_ + 1;
    if (isLetter(source_[end])) {
      while (end < source_.size() && isLetter(source_[end])) ++end;
    } else {
      ++end;
    }
    return source_.substr(pos_ + 1, end - pos_ - 1);
  }

  std::string_view readCommand() {
    const std::string_view name = peekCommand();
    if (name.empty()) fail("a lone backslash");
    pos_ += name.size() + 1;
    return name;
  }

  // Skips spaces before the character but none after it, which preserves the leading spaces of a
  // \text argument.
  void expect(char c, const char* message) {
    skipSpaces();
    if (peekChar() != c) fail(message);
    ++pos_;
  }

  // Also moves the cursor past spaces and comments, so after a false result it stands on the next
  // item. An end token of another kind of list throws here instead of being read as content,
  // except for ], which is then an ordinary character.
  bool endsList(ListEnd end) {
    skipSpaces();
    if (atEnd()) {
      if (end != ListEnd::source) fail(end == ListEnd::brace ? "missing }" : "unclosed group");
      return true;
    }
    const char c = peekChar();
    if (c == '}') {
      // A cell stops here too, although } cannot end it; parseEnvironment then reports the stray
      // brace.
      if (end == ListEnd::brace || end == ListEnd::cell) return true;
      fail("unbalanced }");
    }
    if (c == ']' && end == ListEnd::bracket) return true;
    if (c == '&') {
      if (end == ListEnd::cell) return true;
      fail("& outside an environment");
    }
    const std::string_view command = peekCommand();
    // The first literal is a single backslash, the name of the row break \\.
    if (command == "\\" || command == "end") {
      if (end == ListEnd::cell) return true;
      fail(command == "end" ? "\\end without \\begin" : "\\\\ outside an environment");
    }
    if (command == "right") {
      if (end == ListEnd::right) return true;
      fail("\\right without \\left");
    }
    return false;
  }

  TexNode parseList(ListEnd end) {
    DepthGuard guard(*this);
    std::vector<TexNode> list;
    while (!endsList(end)) {
      const char c = peekChar();
      if (c == '^' || c == '_' || c == '\'') {
        // A script with nothing before it gets an empty group to sit on, so a list may begin with
        // ^2.
        if (list.empty()) list.push_back(group());
        // The reference to the last item stays valid while the script is parsed, because nested
        // lists collect into vectors of their own.
        attachScript(list.back(), c);
        continue;
      }
      const std::string_view command = peekCommand();
      // These change the operator already in the list and add no node. They also work after its
      // scripts, since in \sum_i\limits the sum is still the last item.
      if (command == "limits" || command == "nolimits") {
        pos_ += command.size() + 1;
        if (list.empty() || (list.back().kind != TexNodeKind::largeOperator &&
                             list.back().kind != TexNodeKind::operatorName)) {
          fail("\\limits not after an operator");
        }
        list.back().limits = command == "limits";
        continue;
      }
      list.push_back(parseAtom());
    }
    return group(std::move(list));
  }

  void attachScript(TexNode& nucleus, char mark) {
    ++pos_;
    if (mark == '\'') {
      // Primes use the superscript slot, so x^2' is refused.
      if (!nucleus.superscript.empty()) fail("double superscript");
      TexNode primes;
      primes.kind = TexNodeKind::group;
      primes.children.push_back(symbolNode(U'′', TexAtom::ord, TexLetters::roman));
      // A run of primes becomes one superscript: f'' gets a single group of two prime symbols.
      while (peekChar() == '\'') {
        ++pos_;
        primes.children.push_back(symbolNode(U'′', TexAtom::ord, TexLetters::roman));
      }
      nucleus.superscript.push_back(std::move(primes));
      return;
    }
    // The two slots fill independently, so x_1^2 and x^2_1 give the same node.
    auto& slot = mark == '^' ? nucleus.superscript : nucleus.subscript;
    if (!slot.empty()) fail(mark == '^' ? "double superscript" : "double subscript");
    slot.push_back(parseArgument());
  }

  // A braced group or a single token.
  TexNode parseArgument() {
    skipSpaces();
    if (atEnd()) fail("missing argument");
    const char c = peekChar();
    if (c == '{') {
      ++pos_;
      TexNode list = parseList(ListEnd::brace);
      expect('}', "missing }");
      return list;
    }
    // parseAtom would take these as plain characters, so they have to be refused here.
    if (c == '}' || c == '&' || c == '^' || c == '_') fail("missing argument");
    // An unbraced argument opens no list and must count its level itself; without this a long
    // chain such as \hat\hat\hat would recurse past the depth bound.
    DepthGuard guard(*this);
    // Wrapped in a group so that x^2 has the same shape as x^{2}.
    return group({parseAtom()});
  }

  TexNode parseAtom() {
    skipSpaces();
    const char c = peekChar();
    if (c == '{') {
      ++pos_;
      TexNode list = parseList(ListEnd::brace);
      expect('}', "missing }");
      return list;
    }
    if (c == '\\') return parseCommand();
    if (c == '#' || c == '$') fail("unexpected character");
    if (c == '~') {
      ++pos_;
      return space(1.0 / 3);
    }
    const char32_t codepoint = readCodepoint();
    if (codepoint < 0x20 || codepoint == 0x7F) fail("control character");
    // A typed ∑ becomes the same large operator as \sum, limits included.
    if (auto op = texLargeOperatorOfCharacter(codepoint)) return largeOperator(*op);
    // The range test must precede the narrowing cast: Ł is U+0141 and would be cut to 0x41, the
    // letter A.
    if (codepoint < 0x80 && isLetter(static_cast<char>(codepoint))) {
      return symbolNode(codepoint, TexAtom::ord, letters_);
    }
    if (codepoint >= U'0' && codepoint <= U'9') {
      // Digits follow bold alone: the 2 in \mathbf{2} is bold, while in the other styles it is
      // roman.
      return symbolNode(codepoint, TexAtom::ord, letters_ == TexLetters::bold ? TexLetters::bold : TexLetters::roman);
    }
    const char32_t shown = codepoint == U'-' ? U'−' : codepoint == U'*' ? U'∗' : codepoint;
    // The class is looked up for the typed character, not the drawn one: texAtomOfCharacter knows
    // - as a binary operator but would return ord for −.
    return symbolNode(shown, texAtomOfCharacter(codepoint), TexLetters::roman);
  }

  TexNode space(double em) {
    TexNode node;
    node.kind = TexNodeKind::space;
    node.em = em;
    return node;
  }

  TexNode largeOperator(TexLargeOperator op) {
    TexNode node = symbolNode(op.codepoint, TexAtom::op, TexLetters::roman);
    node.kind = TexNodeKind::largeOperator;
    node.limits = op.limits;
    return node;
  }

  TexNode withLetters(TexLetters letters) {
    // Saving the style makes nesting work: in \mathbf{a\mathrm{b}c} the c is bold again.
    const TexLetters saved = letters_;
    letters_ = letters;
    TexNode argument = parseArgument();
    letters_ = saved;
    return argument;
  }

  TexNode parseCommand() {
    const std::size_t start = pos_;
    const std::string_view name = readCommand();
    // The lookups run in turn and the first match wins, so a name added to a later table has no
    // effect if an earlier one already holds it.
    if (auto symbol = texSymbolCommand(name)) {
      // Lower-case Greek follows the letter style; everything else is upright.
      const bool lowerGreek = symbol->codepoint >= U'α' && symbol->codepoint <= U'ϵ';
      // The range reaches beyond ω to ϵ so that variants such as ϑ, ϕ and ϱ count as lower case;
      // the capitals lie below α.
      return symbolNode(symbol->codepoint, symbol->atom, lowerGreek ? letters_ : TexLetters::roman);
    }
    if (auto op = texLargeOperatorCommand(name)) return largeOperator(*op);
    if (auto function = texFunctionCommand(name)) {
      TexNode node;
      node.kind = TexNodeKind::operatorName;
      // \bmod shares the table with the functions but is spaced as a binary operator, as in a mod
      // b.
      node.atom = name == "bmod" ? TexAtom::bin : TexAtom::op;
      node.limits = function->limits;
      std::vector<TexNode> letters;
      for (char ch : function->text) {
        letters.push_back(ch == ' ' ? space(3.0 / 18) : symbolNode(static_cast<char32_t>(ch), TexAtom::ord, TexLetters::roman));
      }
      node.children.push_back(group(std::move(letters)));
      return node;
    }
    if (auto em = texSpaceCommand(name)) return space(*em);
    if (auto accent = texAccentCommand(name)) {
      TexNode node;
      node.kind = TexNodeKind::accent;
      node.symbol = *accent;
      node.children.push_back(parseArgument());
      return node;
    }
    if (name == "overline" || name == "underline") {
      TexNode node;
      node.kind = name == "overline" ? TexNodeKind::overline : TexNodeKind::underline;
      node.children.push_back(parseArgument());
      return node;
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "binom" || name == "dbinom" ||
        name == "tbinom") {
      TexNode node;
      node.kind = TexNodeKind::fraction;
      node.rule = name.ends_with("frac");
      // Only the d and t prefixes force a style; plain frac and binom start with neither letter.
      node.fractionStyle = name.starts_with('d')   ? TexFractionStyle::display
                           : name.starts_with('t') ? TexFractionStyle::text
                                                   : TexFractionStyle::automatic;
      if (!node.rule) {
        node.open = U'(';
        node.close = U')';
      }
      node.children.push_back(parseArgument());
      node.children.push_back(parseArgument());
      return node;
    }
    if (name == "sqrt") {
      TexNode node;
      node.kind = TexNodeKind::radical;
      skipSpaces();
      // The degree comes first in the source but last in the node, so it waits here: \sqrt[3]{x}
      // gets the children x and 3, and the body is children[0] with or without a degree.
      std::vector<TexNode> degree;
      if (peekChar() == '[') {
        ++pos_;
        degree.push_back(parseList(ListEnd::bracket));
        expect(']', "missing ]");
      }
      node.children.push_back(parseArgument());
      for (TexNode& d : degree) node.children.push_back(std::move(d));
      return node;
    }
    if (name == "mathrm" || name == "mathit" || name == "mathbf" || name == "boldsymbol" || name == "mathbb" ||
        name == "mathcal") {
      const TexLetters letters = name == "mathrm"   ? TexLetters::roman
                                 : name == "mathit" ? TexLetters::italic
                                 : name == "mathbb" ? TexLetters::blackboard
                                 : name == "mathcal" ? TexLetters::calligraphic
                                                     : TexLetters::bold;
      return withLetters(letters);
    }
    if (name == "operatorname") {
      TexNode node;
      node.kind = TexNodeKind::operatorName;
      node.atom = TexAtom::op;
      // The star must follow the name directly, as no spaces are skipped before this test.
      if (peekChar() == '*') {
        ++pos_;
        node.limits = true;
      }
      node.children.push_back(withLetters(TexLetters::roman));
      return node;
    }
    if (name == "text" || name == "textrm" || name == "textnormal" || name == "mbox") return parseText();
    if (name == "left") return parseDelimited();
    if (name == "begin") return parseEnvironment();
    for (const SizedDelimiterCommand& sized : sizedDelimiters) {
      if (sized.name == name) {
        TexNode node;
        node.kind = TexNodeKind::sizedDelimiter;
        node.atom = sized.atom;
        node.em = sized.em;
        node.symbol = parseDelimiter();
        // A dot yields 0, which \left accepts as no delimiter but a sized command does not.
        if (node.symbol == 0) fail("a sized null delimiter");
        return node;
      }
    }
    // Back to the backslash, so the error offset marks the start of the command. The name is a
    // view into the source and stays readable.
    pos_ = start;
    fail("unknown command \\" + std::string(name));
  }

  // \text{...}: characters as themselves, braces balanced, a few escapes.
  TexNode parseText() {
    expect('{', "\\text needs a braced argument");
    DepthGuard guard(*this);
    TexNode node;
    node.kind = TexNodeKind::text;
    // Counts the open braces, including the one just consumed. They cost no recursion here, yet
    // obey the same bound.
    int open = 1;
    while (true) {
      if (atEnd()) fail("missing }");
      const char c = source_[pos_];
      if (c == '{') {
        if (++open > texMaxDepth) fail("nested too deeply");
      } else if (c == '}') {
        if (--open == 0) break;
      } else if (c == '\\') {
        const std::string_view escape = peekCommand();
        // Refuses names of several letters, and the empty name of a backslash that ends the input.
        if (escape.size() != 1 || std::string_view("{}%$&#_ \\").find(escape[0]) == std::string_view::npos) {
          fail("command in \\text");
        }
        pos_ += 2;
        // A double backslash turns into a space; the other escapes add their own character.
        node.text += escape == "\\" ? ' ' : escape[0];
        continue;
      } else if (c == '$') {
        fail("math in \\text");
      }
      const std::size_t from = pos_;
      if (c == '{' || c == '}') {
        // Inner braces are balanced but leave no trace in the text.
        ++pos_;
        continue;
      }
      const char32_t codepoint = readCodepoint();
      if (codepoint < 0x20 && codepoint != U'\n' && codepoint != U'\t') fail("control character");
      node.text.append(source_.substr(from, pos_ - from));
    }
    ++pos_;
    return node;
  }

  // A delimiter after \left, \right or \big: 0 for ".".
  char32_t parseDelimiter() {
    skipSpaces();
    if (atEnd()) fail("missing delimiter");
    if (peekChar() == '\\') {
      const std::string_view name = readCommand();
      // Looking up the symbol first and then filtering by code point lets synonyms work: \{ and
      // \lbrace both arrive as the same brace.
      if (auto symbol = texSymbolCommand(name)) {
        const char32_t c = symbol->codepoint;
        if (c == U'{' || c == U'}' || c == U'⟨' || c == U'⟩' || c == U'⌊' || c == U'⌋' || c == U'⌈' ||
            c == U'⌉' || c == U'|' || c == U'‖' || c == U'\\' || c == U'↑' || c == U'↓') {
          return c;
        }
      }
      fail("not a delimiter: \\" + std::string(name));
    }
    const char c = peekChar();
    ++pos_;
    switch (c) {
      case '.':
        return 0;
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
        return static_cast<char32_t>(c);
      case '<':
        return U'⟨';
      case '>':
        return U'⟩';
      default:
        // Steps back so that the error points at the refused character.
        --pos_;
        fail("not a delimiter");
    }
  }

  TexNode parseDelimited() {
    TexNode node;
    node.kind = TexNodeKind::delimited;
    node.atom = TexAtom::inner;
    node.open = parseDelimiter();
    node.children.push_back(parseList(ListEnd::right));
    readCommand();  // \right, which ended the list
    node.close = parseDelimiter();
    return node;
  }

  std::string_view readEnvironmentName() {
    expect('{', "missing environment name");
    const std::size_t from = pos_;
    while (!atEnd() && (isLetter(peekChar()) || peekChar() == '*')) ++pos_;
    const std::string_view name = source_.substr(from, pos_ - from);
    expect('}', "missing } after environment name");
    return name;
  }

  TexNode parseEnvironment() {
    const std::size_t start = pos_;
    const std::string_view name = readEnvironmentName();
    const Environment* environment = nullptr;
    for (const Environment& e : environments) {
      if (e.name == name) environment = &e;
    }
    if (environment == nullptr) {
      pos_ = start;
      fail("unknown environment " + std::string(name));
    }
    // The environment takes one level and the list of each cell another, so its content sits two
    // levels deeper.
    DepthGuard guard(*this);
    TexNode node;
    node.kind = TexNodeKind::table;
    node.table = environment->kind;
    node.open = environment->open;
    node.close = environment->close;
    // A table with delimiters is spaced like a \left...\right group, one without like an ordinary
    // symbol.
    node.atom = node.open != 0 ? TexAtom::inner : TexAtom::ord;
    std::vector<TexNode> row;
    while (true) {
      row.push_back(parseList(ListEnd::cell));
      if (atEnd()) fail("missing \\end{" + std::string(name) + "}");
      if (peekChar() == '}') fail("unbalanced }");
      if (peekChar() == '&') {
        ++pos_;
        continue;
      }
      const std::string_view command = readCommand();
      node.rows.push_back(std::move(row));
      // A moved-from vector has no guaranteed content, so clearing it makes the next row start
      // empty.
      row.clear();
      if (command == "end") break;
    }
    if (readEnvironmentName() != name) fail("\\end does not match \\begin{" + std::string(name) + "}");
    // A final \\ leaves an empty last row, which TeX does not draw.
    if (node.rows.size() > 1 && node.rows.back().size() == 1 && node.rows.back()[0].children.empty()) {
      node.rows.pop_back();
    }
    return node;
  }

  // A view, so the caller's string must outlive the parser.
  std::string_view source_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Style for the letters read next; withLetters changes it for the length of one argument.
  TexLetters letters_ = TexLetters::italic;
};

}  // namespace

TexParseResult parseTex(std::string_view tex) {
  // Exactly texMaxLength bytes still pass.
  if (tex.size() > texMaxLength) return {std::nullopt, TexError{"longer than the math size bound", texMaxLength}};
  try {
    // The tree owns its strings and does not depend on tex after the return. Exceptions of other
    // types, such as a failed allocation, pass through to the caller.
    return {Parser(tex).parseFormula(), {}};
  } catch (const TexSyntaxError& error) {
    return {std::nullopt, TexError{error.message, error.offset}};
  }
}

}  // namespace vessa
