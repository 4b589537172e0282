#include "domain/terminal/terminal_links.h"

#include <glib.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"
#include "domain/chat_links/file_path_link.h"
#include "domain/chat_links/web_link.h"

namespace vessa {
namespace {

// A screen line holds a few hundred characters; a search that needs more
// steps than this is runaway backtracking, not a slash word.
constexpr std::uint32_t kSlashWordMatchLimit = 100'000;
// A link never spans more rows than this, however the program wrapped it.
constexpr int kMaxLinkRows = 3;

// ASCII classes: a slash word is ASCII, and the letters of other scripts must
// not glue it to the word before.
const Regex& slashWordPattern() {
  static const Regex regex(
      R"((?<![\w./:@~+-])/(?:[a-zA-Z][\w-]*/)*(?:[a-zA-Z][\w-]*:)+[a-zA-Z][\w-]*(?![\w/:@~+-]|\.[\w.])|(?<![\w./:@~+-])/[a-zA-Z][\w-]*(?![\w/:@~+-]|\.[\w.]))",
      {.unicodeProperties = false, .matchLimit = kSlashWordMatchLimit});
  return regex;
}

// "run /foo", "type `/foo", "command: /foo". Letters written out as classes:
// with UTF caseless matching the Kelvin sign would pass for the "k" of invoke.
const Regex& instructionPattern() {
  static const Regex regex(
      R"(\b(?:[Tt][Yy][Pp][Ee]|[Rr][Uu][Nn]|[Ee][Nn][Tt][Ee][Rr]|[Ii][Nn][Vv][Oo][Kk][Ee]|[Uu][Ss][Ee]|[Cc][Oo][Mm][Mm][Aa][Nn][Dd]:)\s+[`"']?\z)",
      {.unicodeProperties = false, .matchLimit = kSlashWordMatchLimit});
  return regex;
}

constexpr bool isAsciiLetterOrDigit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

constexpr bool isBlank(char32_t codePoint) { return codePoint == 0 || codePoint == U' '; }

constexpr bool isVerticalBox(char32_t codePoint) {
  return codePoint == U'\u2502' || codePoint == U'\u2503' || codePoint == U'\u2551';
}

bool startsWithHttp(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// The cells one UTF-16 code unit of a text came from. Rows are snapshot
// indexes until they become spans.
struct CellUnit {
  int row = 0;
  int startCol = 0;
  int endCol = 0;
};

// Text with one unit per UTF-16 code unit (a character outside the Basic
// Multilingual Plane gives two equal units), so UTF-16 offsets index units.
struct UnitText {
  std::string text;
  std::vector<CellUnit> units;
  // Per unit: the character it belongs to and the byte where that starts.
  std::vector<char32_t> characters;
  std::vector<std::size_t> byteOfUnit;
  // Per byte (and one past the end): the unit its character starts at.
  std::vector<std::size_t> unitOfByte;

  void append(char32_t codePoint, CellUnit unit) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = 0xFFFD;
    const std::size_t byte = text.size();
    appendUtf8(text, codePoint);
    while (unitOfByte.size() < text.size()) unitOfByte.push_back(units.size());
    const int count = codePoint > 0xFFFF ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      units.push_back(unit);
      characters.push_back(codePoint);
      byteOfUnit.push_back(byte);
    }
  }

  void reserve(std::size_t characters) {
    text.reserve(characters);
    units.reserve(characters);
    this->characters.reserve(characters);
    byteOfUnit.reserve(characters);
    unitOfByte.reserve(characters);
  }

  std::size_t size() const { return units.size(); }
  std::size_t byteAt(std::size_t unit) const { return unit < units.size() ? byteOfUnit[unit] : text.size(); }
  std::size_t unitAt(std::size_t byte) const { return byte < unitOfByte.size() ? unitOfByte[byte] : units.size(); }
  std::string_view slice(std::size_t from, std::size_t to) const {
    return std::string_view(text).substr(byteAt(from), byteAt(to) - byteAt(from));
  }
  std::vector<CellUnit> unitsOf(std::size_t from, std::size_t to) const {
    return {units.begin() + static_cast<std::ptrdiff_t>(from), units.begin() + static_cast<std::ptrdiff_t>(to)};
  }
};

struct Joined {
  std::string target;
  std::optional<std::int64_t> line;
  std::vector<CellUnit> units;
};

enum class JoinKind { path, web };

std::optional<std::pair<TerminalLinkKind, std::string>> mapOscUri(std::string_view uri) {
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(uri);
  // Strict parsing decodes the path and fails on invalid percent-encoding.
  const GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return std::nullopt;
  const std::string_view scheme = g_uri_get_scheme(parsed.get());
  const char* hostText = g_uri_get_host(parsed.get());
  const std::string_view host = hostText != nullptr ? hostText : "";
  if (equalsIgnoringAsciiCase(scheme, "http") || equalsIgnoringAsciiCase(scheme, "https")) {
    if (host.empty()) return std::nullopt;
    return std::pair{TerminalLinkKind::url, text};
  }
  if (equalsIgnoringAsciiCase(scheme, "file") && (host.empty() || equalsIgnoringAsciiCase(host, "localhost"))) {
    const std::string_view path = g_uri_get_path(parsed.get());
    if (path.empty()) return std::nullopt;
    return std::pair{TerminalLinkKind::path, std::string(path)};
  }
  return std::nullopt;
}

class Detection {
 public:
  Detection(const TerminalLinkSnapshot& snapshot, const std::set<std::string>& commands)
      : snapshot_(snapshot), commands_(commands) {
    occupied_.reserve(snapshot.rows.size());
    edges_.reserve(snapshot.rows.size());
    for (const TerminalLinkRow& row : snapshot.rows) {
      occupied_.emplace_back(row.cells.size(), 0);
      edges_.push_back(rightEdgeOf(row));
    }
  }

  std::vector<TerminalLink> run() {
    addOscLinks();
    const std::vector<UnitText> lines = logicalLines();
    for (const UnitText& line : lines) addWebLinks(line);
    for (const UnitText& line : lines) {
      if (!commands_.empty()) addCommandLinks(line);
      addPathLinks(line);
    }
    std::stable_sort(links_.begin(), links_.end(), [](const TerminalLink& a, const TerminalLink& b) {
      const CellSpan& x = a.spans.front();
      const CellSpan& y = b.spans.front();
      return x.row != y.row ? x.row < y.row : x.startCol < y.startCol;
    });
    return std::move(links_);
  }

 private:
  // Per row: the rightmost non-blank cell at or before the right edge (a
  // vertical bar at the end of a row is a box border, so the edge is the
  // column before it), and that edge; -1 when there is no such cell.
  struct RightEdge {
    int lastFilled = -1;
    int edge = -1;
  };

  static int lastNonBlank(const TerminalLinkRow& row, int from) {
    for (int column = from; column >= 0; --column) {
      if (!isBlank(row.codePointAt(column))) return column;
    }
    return -1;
  }

  static RightEdge rightEdgeOf(const TerminalLinkRow& row) {
    const int rightmost = lastNonBlank(row, row.length() - 1);
    if (rightmost < 0) return {};
    const int edge = isVerticalBox(row.codePointAt(rightmost)) ? rightmost - 1 : row.length() - 1;
    return {lastNonBlank(row, edge), edge};
  }

  bool hitsRightEdge(const CellUnit& unit) const {
    const RightEdge& edge = edges_[static_cast<std::size_t>(unit.row)];
    return edge.lastFilled >= 0 && edge.lastFilled == unit.endCol && edge.edge <= unit.endCol + 1;
  }

  bool isOccupied(int row, int column) const {
    return occupied_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != 0;
  }

  bool unitsOccupied(const std::vector<CellUnit>& units, std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (isOccupied(units[i].row, units[i].startCol)) return true;
    }
    return false;
  }

  std::vector<CellSpan> unitsToSpans(const std::vector<CellUnit>& units, std::size_t from, std::size_t to) const {
    std::vector<CellSpan> spans;
    for (std::size_t i = from; i < to; ++i) {
      const CellUnit& unit = units[i];
      const int row = snapshot_.firstRow + unit.row;
      if (!spans.empty() && spans.back().row == row && unit.startCol <= spans.back().endCol + 1) {
        spans.back().endCol = unit.endCol;
      } else {
        spans.push_back({row, unit.startCol, unit.endCol});
      }
    }
    return spans;
  }

  void occupySpans(const std::vector<CellSpan>& spans) {
    for (const CellSpan& span : spans) {
      auto& row = occupied_[static_cast<std::size_t>(span.row - snapshot_.firstRow)];
      for (int column = span.startCol; column <= span.endCol && column < static_cast<int>(row.size()); ++column) {
        row[static_cast<std::size_t>(column)] = 1;
      }
    }
  }

  void addLink(TerminalLinkKind kind, std::string target, std::optional<std::int64_t> line,
               std::vector<CellSpan> spans, bool occupy) {
    if (spans.empty()) return;
    if (occupy) occupySpans(spans);
    links_.push_back(TerminalLink{kind, std::move(target), line, std::move(spans)});
  }

  // Every hyperlinked cell is taken, whether or not its URI gives a link:
  // text the program marked up is never read as an address or a path.
  void addOscLinks() {
    std::uint32_t current = 0;
    std::vector<CellSpan> pending;
    const auto flush = [&] {
      if (current != 0 && !pending.empty()) {
        if (const auto uri = snapshot_.hyperlinkFor(current)) {
          if (auto mapped = mapOscUri(*uri)) {
            for (CellSpan& span : pending) span.row += snapshot_.firstRow;
            links_.push_back(TerminalLink{mapped->first, std::move(mapped->second), std::nullopt, pending});
          }
        }
      }
      current = 0;
      pending.clear();
    };
    for (int r = 0; r < static_cast<int>(snapshot_.rows.size()); ++r) {
      const TerminalLinkRow& row = snapshot_.rows[static_cast<std::size_t>(r)];
      for (int c = 0; c < row.length(); ++c) {
        const std::uint32_t id = row.hyperlinkAt(c);
        if (id == 0) {
          if (current != 0) flush();
          continue;
        }
        occupied_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 1;
        bool continues = false;
        if (!pending.empty()) {
          const CellSpan& last = pending.back();
          continues = (last.row == r && last.endCol == c - 1) ||
                      (last.row == r - 1 && c == 0 &&
                       last.endCol == snapshot_.rows[static_cast<std::size_t>(r - 1)].length() - 1);
        }
        if (id != current || !continues) {
          flush();
          current = id;
        }
        if (!pending.empty() && pending.back().row == r) {
          pending.back().endCol = c;
        } else {
          pending.push_back({r, c, c});
        }
      }
    }
    flush();
  }

  std::vector<UnitText> logicalLines() const {
    std::vector<UnitText> lines;
    UnitText line;
    const int rowCount = static_cast<int>(snapshot_.rows.size());
    for (int r = 0; r < rowCount; ++r) {
      const TerminalLinkRow& row = snapshot_.rows[static_cast<std::size_t>(r)];
      if (line.units.empty()) {
        std::size_t cells = 0;
        for (int next = r; next < rowCount && (next == r || snapshot_.rows[static_cast<std::size_t>(next)].isWrapped); ++next) {
          cells += snapshot_.rows[static_cast<std::size_t>(next)].cells.size();
        }
        line.reserve(cells);
      }
      for (int c = 0; c < row.length(); ++c) {
        const int width = row.cellWidthAt(c);
        if (width <= 0) continue;
        const char32_t codePoint = row.codePointAt(c);
        line.append(isOccupied(r, c) || codePoint == 0 ? U' ' : codePoint, {r, c, c + width - 1});
      }
      if (r + 1 < rowCount && snapshot_.rows[static_cast<std::size_t>(r + 1)].isWrapped) continue;
      lines.push_back(std::move(line));
      line = UnitText{};
    }
    return lines;
  }

  // The first column before `limit` that holds a vertical bar with only
  // blank cells before it.
  std::optional<int> leftBorder(int rowIndex, int limit) const {
    const TerminalLinkRow& row = snapshot_.rows[static_cast<std::size_t>(rowIndex)];
    for (int column = 0; column < limit && column < row.length(); ++column) {
      const char32_t codePoint = row.codePointAt(column);
      if (isVerticalBox(codePoint)) return column;
      if (!isBlank(codePoint)) return std::nullopt;
    }
    return std::nullopt;
  }

  // The piece that continues a link at the start of the next row (inside
  // the box when the link's first row has a left border), indented no
  // further than the link starts.
  std::optional<UnitText> continuationToken(int rowIndex, std::optional<int> border, int firstColumn,
                                            JoinKind kind) const {
    const TerminalLinkRow& row = snapshot_.rows[static_cast<std::size_t>(rowIndex)];
    int column = 0;
    if (border && *border < row.length() && isVerticalBox(row.codePointAt(*border))) column = *border + 1;
    int indent = 0;
    while (column < row.length() && isBlank(row.codePointAt(column))) {
      ++indent;
      ++column;
    }
    const auto isBody = [kind](char32_t codePoint) {
      return kind == JoinKind::path ? isFilePathBodyCodePoint(codePoint) : isWebUrlBodyCodePoint(codePoint);
    };
    if (indent > firstColumn || column >= row.length() || !isBody(row.codePointAt(column))) return std::nullopt;
    UnitText token;
    for (; column < row.length(); ++column) {
      const int width = row.cellWidthAt(column);
      if (width <= 0) continue;
      const char32_t codePoint = row.codePointAt(column);
      if (isOccupied(rowIndex, column) || !isBody(codePoint)) break;
      token.append(codePoint, {rowIndex, column, column + width - 1});
    }
    if (token.units.empty()) return std::nullopt;
    return token;
  }

  static std::optional<Joined> acceptPath(const std::string& text, const std::vector<CellUnit>& units) {
    const std::vector<TextSegment> segments = linkifyFilePaths(text);
    const auto* path = std::get_if<FilePathSegment>(&segments.front());
    if (path == nullptr) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(path->text.size());
    if (rest.find_first_not_of(".:") != std::string_view::npos) return std::nullopt;
    const std::size_t length = utf16Length(path->text);
    return Joined{path->path, path->line, {units.begin(), units.begin() + static_cast<std::ptrdiff_t>(length)}};
  }

  static std::optional<Joined> acceptWeb(const std::string& text, const std::vector<CellUnit>& units) {
    const std::size_t kept = trimAutolinkTail(text);
    const std::optional<WebUrlMatch> match = matchWholeWebUrl(utf16Truncate(text, kept));
    if (!match || !startsWithHttp(match->href)) return std::nullopt;
    return Joined{match->href, std::nullopt, {units.begin(), units.begin() + static_cast<std::ptrdiff_t>(kept)}};
  }

  // Joins the rows a program broke a path or an address into itself: the
  // candidate must run to the right edge, and so must every row but the last.
  std::optional<Joined> hardWrap(std::string_view candidate, const std::vector<CellUnit>& candidateUnits,
                                 JoinKind kind) const {
    if (candidateUnits.empty() || !hitsRightEdge(candidateUnits.back())) return std::nullopt;
    const CellUnit first = candidateUnits.front();
    const std::optional<int> border = leftBorder(first.row, first.startCol);
    std::string text(candidate);
    std::vector<CellUnit> units = candidateUnits;
    int rowCount = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i == 0 || units[i].row != units[i - 1].row) ++rowCount;
    }
    int lastRow = units.back().row;
    std::optional<Joined> result;
    while (rowCount < kMaxLinkRows) {
      const int next = lastRow + 1;
      if (next >= static_cast<int>(snapshot_.rows.size()) || snapshot_.rows[static_cast<std::size_t>(next)].isWrapped) {
        break;
      }
      const std::optional<UnitText> token = continuationToken(next, border, first.startCol, kind);
      if (!token) break;
      if (kind == JoinKind::path) {
        if (token->text.find_first_of("/.") == std::string::npos &&
            (text.empty() || std::string_view("/.-_").find(text.back()) == std::string_view::npos)) {
          break;
        }
      }
      text += token->text;
      units.insert(units.end(), token->units.begin(), token->units.end());
      if (auto joined = kind == JoinKind::path ? acceptPath(text, units) : acceptWeb(text, units)) {
        result = std::move(joined);
      }
      if (!hitsRightEdge(token->units.back())) break;
      ++rowCount;
      lastRow = next;
    }
    return result;
  }

  void addWebLinks(const UnitText& line) {
    std::size_t offset = 0;
    while (offset < line.size()) {
      // An address starts with an ASCII letter or digit; skip the rest cheaply.
      const char32_t first = line.characters[offset];
      if (!isAsciiLetterOrDigit(first)) {
        ++offset;
        continue;
      }
      // The chat matcher takes a UTF-16 position and walks the text up to it;
      // from the character before the start, the same question costs nothing.
      std::size_t from = offset;
      if (from > 0) {
        --from;
        if (from > 0 && line.byteOfUnit[from - 1] == line.byteOfUnit[from]) --from;
      }
      const std::string_view view = std::string_view(line.text).substr(line.byteAt(from));
      const std::size_t position = offset - from;
      if (!couldStartWebUrl(view, position)) {
        ++offset;
        continue;
      }
      const std::optional<WebUrlMatch> match = matchWebUrlAt(view, position);
      if (!match) {
        ++offset;
        continue;
      }
      const std::size_t length = utf16Length(match->text);
      const std::size_t end = std::min(offset + length, line.size());
      if (!unitsOccupied(line.units, offset, end)) {
        std::string target = match->href;
        std::vector<CellUnit> units = line.unitsOf(offset, end);
        if (startsWithHttp(lowerCaseAscii(match->text))) {
          if (std::optional<Joined> joined = hardWrap(match->text, units, JoinKind::web)) {
            target = std::move(joined->target);
            units = std::move(joined->units);
          }
        }
        addLink(TerminalLinkKind::url, std::move(target), std::nullopt, unitsToSpans(units, 0, units.size()), true);
      }
      offset += std::max<std::size_t>(length, 1);
    }
  }

  bool followsInstruction(const UnitText& line, std::size_t matchByte) const {
    const std::string_view before = std::string_view(line.text).substr(0, matchByte);
    // Only the tail can match: a quote, white space, then a word of at most
    // eight letters; searching from there keeps the cost per match constant.
    std::size_t start = before.size();
    if (start > 0 && std::string_view("`\"'").find(before[start - 1]) != std::string_view::npos) --start;
    while (start > 0 && isAsciiSpace(before[start - 1])) --start;
    start = start > 9 ? start - 9 : 0;
    while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) --start;
    return instructionPattern().match(before, start).has_value();
  }

  void addCommandLinks(const UnitText& line) {
    std::vector<RegexMatch> matches;
    try {
      matches = slashWordPattern().findAll(line.text);
    } catch (const InvalidDataError&) {
      // The line made the pattern backtrack past its limit: it holds no slash
      // words rather than stalling the frame. Nothing of it is logged, as it
      // is the user's terminal content.
      return;
    }
    for (const RegexMatch& match : matches) {
      const std::size_t from = line.unitAt(match.start());
      const std::size_t to = line.unitAt(match.end());
      if (from >= to || unitsOccupied(line.units, from, to)) continue;
      const std::vector<CellUnit> units = line.unitsOf(from, to);
      // The path pass links the whole path a slash word begins.
      if (hardWrap(match.text(), units, JoinKind::path)) continue;
      const std::string word(match.text());
      bool command = commands_.contains(word) || word.find(':') != std::string::npos;
      if (!command) {
        try {
          command = followsInstruction(line, match.start());
        } catch (const InvalidDataError&) {
          // As above: an unreadable lead-in is no instruction.
        }
      }
      addLink(command ? TerminalLinkKind::command : TerminalLinkKind::ambiguousSlash, word, std::nullopt,
              unitsToSpans(units, 0, units.size()), true);
    }
  }

  void addPathLinks(const UnitText& line) {
    // Same UTF-16 length as the line, so offsets into it index units.
    std::string masked;
    masked.reserve(line.text.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0 && line.byteOfUnit[i - 1] == line.byteOfUnit[i]) continue;
      const bool pair = i + 1 < line.size() && line.byteOfUnit[i + 1] == line.byteOfUnit[i];
      if (isOccupied(line.units[i].row, line.units[i].startCol)) {
        masked.append(pair ? 2 : 1, ' ');
      } else {
        appendUtf8(masked, line.characters[i]);
      }
    }
    std::vector<unsigned char> covered(line.size(), 0);
    std::size_t offset = 0;
    for (const TextSegment& segment : linkifyFilePaths(masked)) {
      const std::size_t length = std::visit([](const auto& s) { return utf16Length(s.text); }, segment);
      if (const auto* path = std::get_if<FilePathSegment>(&segment)) {
        const std::size_t end = std::min(offset + length, line.size());
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(offset),
                  covered.begin() + static_cast<std::ptrdiff_t>(end), 1);
        std::size_t extended = end;
        while (extended < line.size() && end > offset && line.units[extended].row == line.units[end - 1].row &&
               isFilePathBodyCodePoint(line.characters[extended])) {
          ++extended;
        }
        if (std::optional<Joined> joined =
                hardWrap(line.slice(offset, extended), line.unitsOf(offset, extended), JoinKind::path)) {
          addLink(TerminalLinkKind::path, std::move(joined->target), joined->line,
                  unitsToSpans(joined->units, 0, joined->units.size()), true);
        } else {
          addLink(TerminalLinkKind::path, path->path, path->line, unitsToSpans(line.units, offset, end), false);
        }
      }
      offset += length;
    }
    // Paths that only the joined rows make recognisable.
    std::size_t start = 0;
    while (start < line.size()) {
      if (!isFilePathBodyCodePoint(line.characters[start])) {
        ++start;
        continue;
      }
      std::size_t end = start;
      bool slash = false;
      bool touchesCovered = false;
      while (end < line.size() && isFilePathBodyCodePoint(line.characters[end])) {
        slash = slash || line.characters[end] == U'/';
        touchesCovered = touchesCovered || covered[end] != 0;
        ++end;
      }
      if (slash && !touchesCovered && !unitsOccupied(line.units, start, end) &&
          hitsRightEdge(line.units[end - 1])) {
        if (std::optional<Joined> joined = hardWrap(line.slice(start, end), line.unitsOf(start, end), JoinKind::path)) {
          addLink(TerminalLinkKind::path, std::move(joined->target), joined->line,
                  unitsToSpans(joined->units, 0, joined->units.size()), true);
        }
      }
      start = end;
    }
  }

  const TerminalLinkSnapshot& snapshot_;
  const std::set<std::string>& commands_;
  // Bytes, not vector<bool>: read for nearly every cell of every pass.
  std::vector<std::vector<unsigned char>> occupied_;
  std::vector<RightEdge> edges_;
  std::vector<TerminalLink> links_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, TerminalLinkKind kind) {
  switch (kind) {
    case TerminalLinkKind::url:
      return out << "url";
    case TerminalLinkKind::path:
      return out << "path";
    case TerminalLinkKind::command:
      return out << "command";
    case TerminalLinkKind::ambiguousSlash:
      return out << "ambiguousSlash";
  }
  return out << "TerminalLinkKind(" << static_cast<int>(kind) << ")";
}

std::ostream& operator<<(std::ostream& out, const CellSpan& span) {
  return out << span.row << ":" << span.startCol << "-" << span.endCol;
}

std::ostream& operator<<(std::ostream& out, const TerminalLink& link) {
  out << link.kind << " \"" << link.target << "\"";
  if (link.line) out << " line " << *link.line;
  out << " [";
  for (std::size_t i = 0; i < link.spans.size(); ++i) out << (i > 0 ? " " : "") << link.spans[i];
  return out << "]";
}

std::vector<TerminalLink> detectTerminalLinks(const TerminalLinkSnapshot& snapshot,
                                              const std::set<std::string>& commands) {
  return Detection(snapshot, commands).run();
}

const TerminalLink* linkAt(const std::vector<TerminalLink>& links, int row, int column) {
  for (const TerminalLink& link : links) {
    for (const CellSpan& span : link.spans) {
      if (span.row == row && span.startCol <= column && column <= span.endCol) return &link;
    }
  }
  return nullptr;
}

bool sameTerminalLink(const TerminalLink* a, const TerminalLink* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

}  // namespace vessa
