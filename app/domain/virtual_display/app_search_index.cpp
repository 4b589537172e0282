#include "domain/virtual_display/app_search_index.h"

#include <unicode/localpointer.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <utility>

namespace vessa {

namespace {

bool isAsciiSearchSpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Names and queries are nearly always ASCII; this spares them ICU's round
// trip through UTF-16.
bool isAsciiSearchText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

std::string normalizedAsciiSearchText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto unit = static_cast<unsigned char>(byte);
    if (isAsciiSearchSpace(unit)) continue;
    out.push_back(unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit + ('a' - 'A')) : byte);
  }
  return out;
}

icu::UnicodeString withoutSearchSpaces(const icu::UnicodeString& text) {
  icu::UnicodeString kept;
  for (int32_t index = 0; index < text.length();) {
    const UChar32 codePoint = text.char32At(index);
    if (!u_isUWhiteSpace(codePoint)) kept.append(codePoint);
    index += U16_LENGTH(codePoint);
  }
  return kept;
}

icu::UnicodeString normalizedUnicodeSearchText(std::string_view text) {
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString folded;
  if (U_SUCCESS(status)) folded = folding->normalize(source, status);
  if (U_FAILURE(status)) folded = icu::UnicodeString(source).foldCase();
  return withoutSearchSpaces(folded);
}

std::string utf8OfSearchText(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool isHanCharacter(UChar32 codePoint) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(codePoint, &status) == USCRIPT_HAN && U_SUCCESS(status);
}

// One converter per thread: ICU runs the users of one transliterator one at
// a time behind a lock. Compiling the rules costs tens of milliseconds once
// per process; later instances reuse ICU's compiled rules.
class PinyinSpeller {
 public:
  PinyinSpeller() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.adoptInstead(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.adoptInstead(nullptr);
  }

  static const PinyinSpeller& ofThisThread() {
    thread_local const PinyinSpeller speller;
    return speller;
  }

  // Whole runs of Han characters go through the converter at once, since
  // it reads some words by context (重庆 is "chong qing", not "zhong").
  // Everything else is copied to both texts as it stands.
  void spell(const icu::UnicodeString& normalized, icu::UnicodeString& full, icu::UnicodeString& initials) const {
    int32_t runStart = 0;
    int32_t index = 0;
    const auto spellRun = [&] {
      if (index == runStart) return;
      icu::UnicodeString run(normalized, runStart, index - runStart);
      transliterator_->transliterate(run);
      appendSyllables(run, full, initials);
    };
    while (index < normalized.length()) {
      const UChar32 codePoint = normalized.char32At(index);
      const int32_t next = index + U16_LENGTH(codePoint);
      if (!isHanCharacter(codePoint)) {
        spellRun();
        full.append(codePoint);
        initials.append(codePoint);
        runStart = next;
      }
      index = next;
    }
    spellRun();
  }

  bool available() const { return transliterator_.isValid(); }

 private:
  // The converter separates syllables with spaces and leaves a character
  // it has no reading for as it was, as a syllable of its own.
  static void appendSyllables(const icu::UnicodeString& spelled, icu::UnicodeString& full,
                              icu::UnicodeString& initials) {
    bool atSyllableStart = true;
    for (int32_t index = 0; index < spelled.length();) {
      const UChar32 codePoint = spelled.char32At(index);
      index += U16_LENGTH(codePoint);
      if (u_isUWhiteSpace(codePoint)) {
        atSyllableStart = true;
        continue;
      }
      full.append(codePoint);
      const bool unread = codePoint >= 0x80;
      if (atSyllableStart || unread) initials.append(codePoint);
      atSyllableStart = false;
    }
  }

  icu::LocalPointer<icu::Transliterator> transliterator_;
};

}  // namespace

std::string normalizeAppSearchText(std::string_view text) {
  if (isAsciiSearchText(text)) return normalizedAsciiSearchText(text);
  return utf8OfSearchText(normalizedUnicodeSearchText(text));
}

AppSearchQuery::AppSearchQuery(std::string_view typed) : normalized_(normalizeAppSearchText(typed)) {}

void preparePinyinSpelling() { (void)PinyinSpeller::ofThisThread(); }

AppSearchVariants appSearchVariantsOf(std::string_view name) {
  if (isAsciiSearchText(name)) {
    std::string normalized = normalizedAsciiSearchText(name);
    return {normalized, normalized, normalized};
  }
  const icu::UnicodeString normalized = normalizedUnicodeSearchText(name);
  std::string normalizedText = utf8OfSearchText(normalized);
  const PinyinSpeller& speller = PinyinSpeller::ofThisThread();
  if (!speller.available()) return {normalizedText, normalizedText, normalizedText};
  icu::UnicodeString full;
  icu::UnicodeString initials;
  speller.spell(normalized, full, initials);
  // The converter's own output may carry upper case or compatibility forms.
  return {std::move(normalizedText), normalizeAppSearchText(utf8OfSearchText(full)),
          normalizeAppSearchText(utf8OfSearchText(initials))};
}

AppSearchIndex::AppSearchIndex(const std::vector<std::string>& names) {
  entryEnds_.reserve(names.size());
  entryOfPosition_.reserve(names.size());
  entryOfName_.reserve(names.size());
  for (const auto& name : names) {
    const auto [found, added] = entryOfName_.try_emplace(name, entryEnds_.size());
    if (added) {
      searched_ += searchedTextOf(name);
      entryEnds_.push_back(searched_.size());
    }
    entryOfPosition_.push_back(found->second);
  }
}

std::string AppSearchIndex::searchedTextOf(std::string_view name) {
  // 0xFF is no byte of UTF-8, so no normalised query runs across two texts.
  constexpr char separator = '\xff';
  const AppSearchVariants variants = appSearchVariantsOf(name);
  std::string searched = separator + variants.name;
  if (variants.fullPinyin != variants.name) searched += separator + variants.fullPinyin;
  if (variants.pinyinInitials != variants.name && variants.pinyinInitials != variants.fullPinyin) {
    searched += separator + variants.pinyinInitials;
  }
  return searched;
}

bool AppSearchIndex::matches(std::string_view name, std::string_view query) const {
  return matches(name, AppSearchQuery(query));
}

bool AppSearchIndex::matches(std::string_view name, const AppSearchQuery& query) const {
  if (query.blank()) return true;
  const auto found = entryOfName_.find(name);
  if (found == entryOfName_.end()) return searchedTextOf(name).find(query.normalized()) != std::string::npos;
  const std::size_t entry = found->second;
  const std::size_t start = entry == 0 ? 0 : entryEnds_[entry - 1];
  return std::string_view(searched_).substr(start, entryEnds_[entry] - start).find(query.normalized()) !=
         std::string_view::npos;
}

std::vector<bool> AppSearchIndex::matchesEach(const AppSearchQuery& query) const {
  if (query.blank()) return std::vector<bool>(entryOfPosition_.size(), true);
  std::vector<bool> entryMatched(entryEnds_.size());
  const std::string_view searched = searched_;
  std::size_t from = 0;
  while ((from = searched.find(query.normalized(), from)) != std::string_view::npos) {
    // The entry holding the hit; its other texts need no search.
    const auto entry = std::upper_bound(entryEnds_.begin(), entryEnds_.end(), from);
    entryMatched[static_cast<std::size_t>(entry - entryEnds_.begin())] = true;
    from = *entry;
  }
  if (entryEnds_.size() == entryOfPosition_.size()) return entryMatched;
  std::vector<bool> matched(entryOfPosition_.size());
  for (std::size_t position = 0; position < entryOfPosition_.size(); ++position) {
    matched[position] = entryMatched[entryOfPosition_[position]];
  }
  return matched;
}

}  // namespace vessa
