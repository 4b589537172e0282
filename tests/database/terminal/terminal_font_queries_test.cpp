/*
 * Imports terminal font faces through the upsert and checks how they are matched, summed per
 * family, ordered and deleted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class TerminalFontQueriesTest : public test::DatabaseTest {
 protected:
  TerminalFontFacesCompanion face(const std::string& family, std::int64_t weight, std::size_t bytes,
                                  bool italic = false) {
    TerminalFontFacesCompanion optional;
    optional.italic = italic;
    return TerminalFontFacesCompanion::insert(family, weight, family + ".ttf", Blob(bytes, 7), clock().now(),
                                              optional);
  }
  std::vector<TerminalFontFamilySummary> families() {
    return run(database().watchTerminalFontFamilies().first());
  }
};

TEST_F(TerminalFontQueriesTest, a_reimported_face_replaces_its_file_and_keeps_its_id) {
  run(database().upsertTerminalFontFaces({face("Mono", 400, 10), face("Mono", 400, 10, true)}));
  const auto first = run(database().loadTerminalFontFaces());
  ASSERT_EQ(first.size(), 2u);
  // A face is matched on family, weight and italic together, so the upright one goes from 10 to 25
  // bytes under the same id, and the italic one of the same weight stays a second row.
  run(database().upsertTerminalFontFaces({face("Mono", 400, 25)}));
  const auto again = run(database().loadTerminalFontFaces());
  ASSERT_EQ(again.size(), 2u);
  for (const auto& stored : again) {
    if (stored.italic) continue;
    EXPECT_EQ(stored.bytes.size(), 25u);
    for (const auto& before : first) {
      if (!before.italic) EXPECT_EQ(stored.id, before.id);
    }
  }
}

TEST_F(TerminalFontQueriesTest, families_are_listed_case_blind_with_their_sizes) {
  run(database().upsertTerminalFontFaces(
      {face("mono", 400, 3), face("Mono", 400, 5), face("Mono", 700, 6), face("Empty", 400, 0), face("Zeta", 400, 1)}));
  // Mono and mono are separate families that sort side by side before Zeta; in plain byte order
  // mono would come last. Mono adds up to 5 + 6 = 11 bytes over two faces.
  EXPECT_EQ(families(), (std::vector<TerminalFontFamilySummary>{
                            {"Empty", 1, 0}, {"Mono", 2, 11}, {"mono", 1, 3}, {"Zeta", 1, 1}}));
  // The delete does match case: mono stays, which leaves three of the four families.
  run(database().deleteTerminalFontFamily("Mono"));
  EXPECT_EQ(families().size(), 3u);
}

}  // namespace
}  // namespace vessa
