/*
 * Feeds picked font files through the import and removal operations and checks what is taken,
 * rejected, warned of or left behind. Test fonts are generated on disk, wrapped as picked files
 * and handed to the import together with the fixture's database and registry. The outcome is then
 * read from the returned result and from the stored rows, and in some tests also from the
 * registry, Pango or the folder of copies. The steps run one after another on the test's loop, so
 * each check sees a finished operation.
 */
#include "state/terminal_fonts/terminal_font_operations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "state/terminal_fonts/terminal_font_fixture.h"

namespace vessa {
namespace {

class TerminalFontOperationsTest : public test::TerminalFontTest {
 protected:
  // The files are moved on into the task, and run drives the loop until it ends. Rows and
  // registrations can therefore be read as soon as this returns.
  TerminalFontImportResult import(std::vector<PickedFile> files) {
    return run(importTerminalFontFiles(database_, registry_, std::move(files)));
  }

  // Built while the fixture is constructed, after the base class members it needs, such as dir_,
  // but before SetUp opens the database. That order works because the registry is made from paths
  // only, and import passes database_ later, once it is set.
  std::shared_ptr<TerminalFontRegistry> registry_ = makeRegistry();
};

TEST_F(TerminalFontOperationsTest, each_file_is_taken_or_rejected_on_its_own) {
  auto fonts = makeFonts({
      R"({"file":"good.ttf","family":"Import Case Mono"})",
      R"({"file":"collection.ttf","family":"Import Collection Mono","collection":true})",
      R"({"file":"unicode.ttf","names":[[0,3,0,1,"Import Unicode Mono"]]})",
  });
  // failedRead is a coroutine, so its error is raised inside the task and not as a plain exception
  // from a function that returns bytes.
  PickedFile unreadable{.name = "unreadable.ttf", .openRead = [] { return test::failedRead(); }, .size = 10};
  bool hugeWasRead = false;
  // Declares one byte more than the limit. Its reader notes the call and then fails, so reading it
  // would show both in the flag and in a different rejection message.
  PickedFile huge{.name = "huge.otf",
                  .openRead = [&hugeWasRead] {
                    hugeWasRead = true;
                    return test::failedRead();
                  },
                  .size = kMaxTerminalFontFileBytes + 1};
  // The bytes of good.ttf go in under three names, so the name alone decides: "Good.TTF" passes
  // whatever the case of its extension, while .woff and .ttc are refused although the content is a
  // valid font. "empty.otf" has an accepted name and size, and fails only as a font.
  const auto result = import({picked("Good.TTF", fonts["good.ttf"]), picked("good.woff", fonts["good.ttf"]),
                              picked("good.ttc", fonts["good.ttf"]), picked("collection.ttf", fonts["collection.ttf"]),
                              picked("unicode.ttf", fonts["unicode.ttf"]), std::move(unreadable), std::move(huge),
                              picked("empty.otf", {})});

  EXPECT_EQ(result.families, (std::vector<std::string>{"Import Case Mono"}));
  EXPECT_EQ(result.faceCount, 1u);
  // Eight files went in and one was taken, which leaves seven rejections. They are compared as a
  // vector, so they must also come in the order in which the files were picked.
  EXPECT_EQ(result.rejections, (std::vector<TerminalFontImportRejection>{
                                   {"good.woff", "Only .ttf and .otf files are supported."},
                                   {"good.ttc", "Only .ttf and .otf files are supported."},
                                   {"collection.ttf", "Unsupported or invalid OpenType font."},
                                   {"unicode.ttf", "Unsupported or invalid OpenType font."},
                                   {"unreadable.ttf", "Unable to read font file."},
                                   {"huge.otf", "Font files over 32 MiB are not supported."},
                                   {"empty.otf", "Unsupported or invalid OpenType font."},
                               }));
  // The declared size is enough to refuse the file, so an oversized font is never loaded into
  // memory just to be turned down.
  EXPECT_FALSE(hugeWasRead);
  const auto faces = stored();
  // Stops the test on a wrong count, because indexing an empty vector below would be undefined
  // behaviour.
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].family, "Import Case Mono");
  EXPECT_EQ(faces[0].fileName, "Good.TTF");
  EXPECT_EQ(faces[0].bytes, fonts["good.ttf"]);
  EXPECT_TRUE(registry_->loadedFamilies().contains("Import Case Mono"));
  // Pango answers with a substitute for a family it can't find, so getting the same name back
  // shows that the font really reached it.
  EXPECT_EQ(resolvedFamily("Import Case Mono"), "Import Case Mono");
}

TEST_F(TerminalFontOperationsTest, three_files_with_one_rejected_store_two_faces_of_one_family) {
  auto fonts = makeFonts({
      R"({"file":"regular.ttf","family":"Import Three Mono"})",
      R"({"file":"bold-italic.ttf","family":"Import Three Mono","weight":700,"fsSelection":1})",
  });
  // The rejected file stands between the two good ones and holds valid font bytes. This shows that
  // a rejection doesn't end the import for the files after it.
  const auto result = import({picked("regular.ttf", fonts["regular.ttf"]), picked("notes.txt", fonts["regular.ttf"]),
                              picked("bold-italic.ttf", fonts["bold-italic.ttf"])});

  EXPECT_EQ(result.families, (std::vector<std::string>{"Import Three Mono"}));
  EXPECT_EQ(result.faceCount, 2u);
  EXPECT_EQ(result.rejections,
            (std::vector<TerminalFontImportRejection>{{"notes.txt", "Only .ttf and .otf files are supported."}}));
  // Keyed by weight and italic, so the order of the rows doesn't matter. The first font leaves
  // both at their defaults and gives {400, false}; the second sets them and gives {700, true}.
  std::map<std::pair<std::int64_t, bool>, std::string> faces;
  for (const auto& face : stored()) faces[{face.weight, face.italic}] = face.fileName;
  EXPECT_EQ(faces, (std::map<std::pair<std::int64_t, bool>, std::string>{{{400, false}, "regular.ttf"},
                                                                         {{700, true}, "bold-italic.ttf"}}));
  // Both copies reach fontconfig.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copiesFolder()), {}), 2);
}

TEST_F(TerminalFontOperationsTest, the_same_face_imported_twice_is_stored_once_as_the_later_file) {
  // The two fonts differ in advance, so their bytes differ and the stored content shows which file
  // won, while family, weight and slant stay the same.
  auto fonts = makeFonts({
      R"({"file":"first.ttf","family":"Import Twice Mono","advance":600})",
      R"({"file":"second.ttf","family":"Import Twice Mono","advance":700})",
  });
  const auto first = import({picked("first.ttf", fonts["first.ttf"])});
  const Instant firstCreatedAt = stored().at(0).createdAt;
  advance(seconds(5));
  const auto second = import({picked("second.ttf", fonts["second.ttf"])});

  EXPECT_EQ(first.faceCount, 1u);
  // Counts the faces this import took, not the rows it added: replacing the stored face still
  // gives 1.
  EXPECT_EQ(second.faceCount, 1u);
  EXPECT_EQ(second.families, (std::vector<std::string>{"Import Twice Mono"}));
  const auto faces = stored();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].fileName, "second.ttf");
  EXPECT_EQ(faces[0].bytes, fonts["second.ttf"]);
  // The time of creation moves with the replacement. The clock was advanced by 5 seconds, which is
  // 5,000,000 in microsecond ticks.
  EXPECT_EQ((faces[0].createdAt - firstCreatedAt).count(), 5'000'000);
}

// Advances in units of 1300 per em: at 13 pixels, 2000 is 20 pixels.
TEST_F(TerminalFontOperationsTest, warns_of_a_proportional_family_and_of_wide_nerd_icons) {
  // In a.ttf the "i" is 18 pixels wide against 20, which is 10 percent off and brings a warning;
  // in b.ttf it is 19 against 20, 5 percent off, and passes. The other four are made alike except
  // for the family name, so only the name can decide the icon warning.
  auto fonts = makeFonts({
      R"({"file":"a.ttf","family":"Import Ten Percent","unitsPerEm":1300,"advance":2000,"advances":{"i":1800}})",
      R"({"file":"b.ttf","family":"Import Five Percent","unitsPerEm":1300,"advance":2000,"advances":{"i":1900}})",
      R"({"file":"c.ttf","family":"Import Nerd Font","advance":600})",
      R"({"file":"d.ttf","family":"Import NF","advance":600})",
      R"({"file":"e.ttf","family":"Import Nerd Font Mono","advance":600})",
      R"({"file":"f.ttf","family":"Import NFM","advance":600})",
  });
  std::vector<PickedFile> files;
  for (const auto& [name, bytes] : fonts) files.push_back(picked(name, bytes));
  const auto result = import(std::move(files));

  // The files went in by file name, with "Import Ten Percent" first, but the families come back
  // sorted. Capitals sort before small letters, so "NFM" precedes "Nerd".
  EXPECT_EQ(result.families, (std::vector<std::string>{"Import Five Percent", "Import NF", "Import NFM",
                                                       "Import Nerd Font", "Import Nerd Font Mono",
                                                       "Import Ten Percent"}));
  // Only families with something to warn of have an entry, so three of the six are absent.
  EXPECT_EQ(result.warnings, (std::map<std::string, TerminalFontMetricsCheck>{
                                 {"Import NF", {.notMonospace = false, .iconsWide = true}},
                                 {"Import Nerd Font", {.notMonospace = false, .iconsWide = true}},
                                 {"Import Ten Percent", {.notMonospace = true, .iconsWide = false}},
                             }));
}

TEST_F(TerminalFontOperationsTest, removing_a_family_clears_the_choice_only_when_it_was_chosen) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Remove Mono"})", R"({"file":"b.ttf","family":"Keep Mono"})"});
  const struct {
    const char* what;
    std::optional<std::string> chosen;
    std::optional<std::string> chosenAfter;
  } cases[] = {
      {"the chosen family", "Remove Mono", std::nullopt},
      {"another family", "Keep Mono", "Keep Mono"},
      {"no choice", std::nullopt, std::nullopt},
  };
  // Each round imports both files again, which brings back the family the round before removed.
  // "Keep Mono" is then stored over itself and remains a single row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    import({picked("a.ttf", fonts["a.ttf"]), picked("b.ttf", fonts["b.ttf"])});
    // Set in every round, also to no value, so that a choice left by the round before can't affect
    // this one.
    run(database_->setTerminalFontFamily(c.chosen));

    // The operation is given the database but no registry, so it takes away the rows and the
    // choice while the registered font stays.
    run(removeTerminalFontFamily(database_, "Remove Mono"));

    const auto faces = stored();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].family, "Keep Mono");
    EXPECT_EQ(run(database_->devicePreferencesRow())->terminalFontFamily, c.chosenAfter);
    EXPECT_TRUE(registry_->loadedFamilies().contains("Remove Mono")) << "stays registered for the run";
  }
}

}  // namespace
}  // namespace vessa
