/*
 * Checks the texts a message catalogue returns, from generated messages down to the choice of a
 * plural form. Most tests fetch a catalogue through one helper and compare its answers with
 * literal strings, so lookup, templates and number formatting are covered together. The plural
 * test instead hands assembleMessage a small token table built by the fixture, so its results do
 * not hang on a translation's wording. Case tables are looped with EXPECT, so one failing row does
 * not hide the rows after it.
 */
#include "l10n/message_assembly.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "l10n/locale_formats.h"

namespace vessa {
namespace {

// A null country leaves countryCode as AppLocale sets it, so the lookup goes by language alone.
std::shared_ptr<const AppLocalizations> catalogue(const char* language, const char* country = nullptr) {
  AppLocale locale{language};
  if (country) locale.countryCode = country;
  return lookupAppLocalizations(locale);
}

TEST(MessageAssembly, english_templates_splice_counts_plurals_and_numbers) {
  auto en = catalogue("en");
  struct Case {
    std::string got;
    std::string expected;
  };
  // The calls run while this table is built, before the first comparison. In the too-long message
  // the limit arrives as text, and the 4123 beside it is expected ungrouped too.
  const std::vector<Case> cases = {
      {en->commonRolledBackTurns(1), "Rolled back 1 turn"},
      {en->commonRolledBackTurns(1234), "Rolled back 1,234 turns"},
      {en->chatSkills(0), "0 skills"},
      {en->chatSkills(1), "1 skill"},
      {en->reachableEndpointsSummary(0), "No external addresses"},
      {en->reachableEndpointsSummary(1), "1 external address"},
      {en->reachableEndpointsSummary(2), "2 external addresses"},
      {en->profileNamesSyncAfterConnect(1234), "1,234 projects — names sync after you connect"},
      {en->sessionIdeasSummaryPinned(1, 3), "1 idea, 3 pinned"},
      {en->reachableEndpointsFull(8), "You can save up to 8 addresses."},
      {en->sessionPinnedIdeasLimit(10), "Only 10 ideas can stay pinned in a project. Unpin one first."},
      {en->sessionIdeaTooLongCharacters(4123, "4000"),
       "This idea is too long (4123 of 4000 characters). Shorten it or start a session."},
      {en->chatQuestionProgress(2, 5), "Question 2 of 5"},
      // A plain placeholder prints digits without grouping.
      {en->chatCharacters(1234), "1234 characters"},
      {en->chatCharacters(-7), "-7 characters"},
      {en->chatText5("Note"), "Note "},
      {en->chatUnpin2("Build"), "Unpin \"Build\"?"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Braces and apostrophes are syntax in a message template, so these arguments would change or
// disappear if the spliced text were parsed again.
TEST(MessageAssembly, arguments_show_as_given_and_are_never_parsed) {
  auto en = catalogue("en");
  EXPECT_EQ(en->commonSaved("{count} it's"), "Saved {count} it's");
  EXPECT_EQ(en->profileText("{user}", "h'o'st", "{port, plural, other{x}}"), "{user}@h'o'st:{port, plural, other{x}}");
  EXPECT_EQ(en->commonSaved(""), "Saved ");
}

TEST(MessageAssembly, number_placeholders_follow_the_catalogues_locale) {
  struct Case {
    const char* language;
    const char* country;
    std::int64_t bytes;
    std::string expected;
  };
  // The French and Russian separators are no-break spaces, written as escapes because they look
  // like plain spaces in an editor.
  const std::vector<Case> cases = {
      {"es", nullptr, 1234, "1.234 bytes"},  // grouped although CLDR's minimum grouping would not
      {"es", nullptr, 1234567, "1.234.567 bytes"},
      {"de", nullptr, 1234, "1.234 Bytes"},
      {"de", nullptr, 1234567, "1.234.567 Bytes"},
      {"nl", "BE", 4000, "4.000 bytes"},
      {"pt", "BR", 1234, "1.234 bytes"},
      {"fr", nullptr, 1234, "1\u202f234 octets"},
      {"it", "CH", 1234, "1.234 byte"},  // the table's own grouping, not the Swiss apostrophe
      {"ru", nullptr, 1234, "1\u00a0234 байт"},
      {"ja", nullptr, 1234567, "1,234,567 バイト"},
      {"ko", nullptr, 1234567, "1,234,567바이트"},
      {"en", nullptr, 999, "999 bytes"},
      {"en", nullptr, -1234, "-1,234 bytes"},
  };
  for (const auto& c : cases) {
    auto l10n = catalogue(c.language, c.country);
    EXPECT_EQ(l10n->chatDiagReadable(c.bytes), c.expected) << l10n->localeName() << " " << c.bytes;
  }
}

TEST(MessageAssembly, fixed_texts_keep_their_spaces_and_line_breaks) {
  auto en = catalogue("en");
  EXPECT_EQ(en->chatBadState(), "Bad state: ");
  EXPECT_EQ(en->commonBySigningAgreeOur(), "By signing in, you agree to our ");
  EXPECT_EQ(en->shellDevice(), " (This device)");
  EXPECT_NE(en->chatNoAgentSessionsProject().find('\n'), std::string_view::npos);
  auto text = en->commonCancel();
  // Indexing the view itself at size() is out of bounds, so the terminator is read through data();
  // a string_view alone does not promise one.
  EXPECT_EQ(text.data()[text.size()], '\0') << "fixed texts pass to C APIs as they are";
}

TEST(MessageAssembly, a_kept_count_message_outlives_its_catalogue) {
  std::function<std::string(std::int64_t)> skills;
  std::string direct;
  {
    // This scope drops the test's own hold on the catalogue before the callable runs; the direct
    // answer is taken while it is still held.
    auto es = catalogue("es");
    skills = es->chatSkillsCallable();
    direct = es->chatSkills(3);
  }
  EXPECT_EQ(skills(3), direct);
  EXPECT_EQ(skills(1), "1 habilidad");
}

// One template, "{n, plural, ...}", whose forms each read their category's
// name, so a case shows which form the count chose.
class PluralFixture {
 public:
  // For the forms one and other this builds five tokens: plural with a span of 4, form one,
  // literal "one", form other, literal "other".
  explicit PluralFixture(const std::vector<PluralCategory>& forms) {
    static constexpr std::uint32_t offsets[] = {0, 4, 7, 10, 13, 17};
    static constexpr std::uint16_t lengths[] = {4, 3, 3, 3, 4, 5};
    tokens_.push_back({MessageToken::plural, 0, static_cast<std::uint16_t>(2 * forms.size()), 0});
    for (auto form : forms) {
      // The category's numeric value indexes both arrays, so they must keep the enum's order. For
      // few, offset 10 and length 3 cut "few" out of text_.
      auto index = static_cast<std::size_t>(form);
      tokens_.push_back({MessageToken::form, static_cast<std::uint8_t>(index), 1, 0});
      tokens_.push_back({MessageToken::literal, 0, lengths[index], offsets[index]});
    }
    templateOffsets_[1] = static_cast<std::uint32_t>(tokens_.size());
    // Taken after the last push_back, since growth would move the tokens. The table points into
    // this object's own arrays, so a copied fixture would still point at the source.
    table_ = {text_, sizeof text_, fixedOffsets_, tokens_.data(), templateOffsets_[1], templateOffsets_};
  }

  std::string render(const char* localeName, std::int64_t count) const {
    return assembleMessage(table_, localeName, 0, {count});
  }

 private:
  static constexpr char text_[] = "zeroonetwofewmanyother";
  std::uint32_t fixedOffsets_[1] = {0};
  std::uint32_t templateOffsets_[2] = {0, 0};
  std::vector<MessageToken> tokens_;
  MessageTable table_{};
};

TEST(MessageAssembly, plural_forms_exact_counts_first_then_the_locales_category) {
  using enum PluralCategory;
  struct Case {
    const char* locale;
    std::vector<PluralCategory> forms;
    std::int64_t count;
    const char* expected;
  };
  // Russian 5000000001 ends in 01 and takes one. Cut to 32 bits it would be 705032705, which ends
  // in 05 and would take many.
  const std::vector<Case> cases = {
      {"en", {zero, one, other}, 0, "zero"},
      {"en", {one, other}, 0, "other"},
      {"en", {one, other}, 1, "one"},
      {"ja", {one, two, other}, 1, "one"},  // an exact count needs no category of its own
      {"ja", {one, two, other}, 2, "two"},
      {"ru", {one, few, many, other}, 21, "one"},
      {"ru", {one, few, many, other}, 3, "few"},
      {"ru", {one, few, many, other}, 5, "many"},
      {"ru", {one, few, other}, 5, "other"},
      {"ru", {one, few, many, other}, 5000000001, "one"},  // past 32 bits
      {"cy", {one, two, few, many, other}, 6, "many"},
      {"cy", {few, other}, 2, "few"},  // two without a two form takes few
      {"pt", {one, other}, 0, "one"},
      {"pt_PT", {one, other}, 0, "other"},
      {"fr", {one, many, other}, 1000000, "many"},
      {"fr", {one, other}, 1000000, "other"},
  };
  for (const auto& c : cases) {
    PluralFixture fixture(c.forms);
    EXPECT_EQ(fixture.render(c.locale, c.count), c.expected) << c.locale << " " << c.count;
  }
}

}  // namespace
}  // namespace vessa
