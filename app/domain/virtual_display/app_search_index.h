#pragma once

// Whether the name of an application, a window or a Dock item matches what
// the user typed. Case and whitespace never matter, and a Chinese name is
// also found by its pinyin, spelled out or as syllable initials.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vessa {

// Case-folded (with compatibility forms, so full-width letters from an
// input method and decomposed names from a host compare equal) and with
// every whitespace character removed.
std::string normalizeAppSearchText(std::string_view text);

// What the user typed, normalised once for a whole list of names.
class AppSearchQuery {
 public:
  explicit AppSearchQuery(std::string_view typed);

  // Nothing left after normalising: every name matches.
  bool blank() const { return normalized_.empty(); }
  const std::string& normalized() const { return normalized_; }

 private:
  std::string normalized_;
};

// The three texts a name is searched by, each normalised. For a name
// without Han characters the pinyin texts equal the name.
struct AppSearchVariants {
  std::string name;
  // Syllables joined with nothing: "微信" gives "weixin".
  std::string fullPinyin;
  // The first letter of each syllable: "微信" gives "wx".
  std::string pinyinInitials;

  bool operator==(const AppSearchVariants&) const = default;
};

// Never fails: a character without a reading stays itself in the pinyin
// texts, and without the converter they equal the normalised name.
AppSearchVariants appSearchVariantsOf(std::string_view name);

// Compiles the pinyin converter's rules for the whole process, which costs
// tens of milliseconds once; run off the main loop before the first index,
// every later converter on any thread starts at once.
void preparePinyinSpelling();

// Built once per list of names (the pinyin conversion costs), then only
// read, so it can be built on a worker and handed over.
class AppSearchIndex {
 public:
  AppSearchIndex() = default;
  explicit AppSearchIndex(const std::vector<std::string>& names);

  // A name outside the list is still answered, its variants computed for
  // this call only.
  bool matches(std::string_view name, std::string_view query) const;
  bool matches(std::string_view name, const AppSearchQuery& query) const;

  // Whether each name of the list the index was built from matches, in that
  // list's order: one pass per keystroke with no lookup by name.
  std::vector<bool> matchesEach(const AppSearchQuery& query) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  // The variants of one name, each after a separator; pinyin texts equal to
  // the name are left out.
  static std::string searchedTextOf(std::string_view name);

  // Every distinct name's searched text in turn, so a keystroke is one
  // search through one string; entry i ends at entryEnds_[i].
  std::string searched_;
  std::vector<std::size_t> entryEnds_;
  std::vector<std::size_t> entryOfPosition_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> entryOfName_;
};

}  // namespace vessa
