#include "domain/agent_control/image_upload.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(ImageUploadNaming, extensions_outside_short_letters_and_digits_become_bin) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JPEG", "jpeg"}, {"png", "png"}, {"Webp2", "webp2"}, {"abcdefgh", "abcdefgh"}, {"abcdefghi", "bin"},
      {"tar.gz", "bin"}, {"", "bin"},   {"../x", "bin"},    {"jp g", "bin"},         {"gif\n", "bin"},
      {"é", "bin"}};
  for (const auto& [proposed, expected] : cases) EXPECT_EQ(uploadImageExtension(proposed), expected) << proposed;
  EXPECT_EQ(uploadImageFileName("img", 1767225600123, "png"), "img-1767225600123.png");
}

TEST(ImageUploadNaming, the_folder_is_under_the_project_else_under_an_absolute_home) {
  EXPECT_EQ(uploadImageDirectory("/srv/app", "/home/u"), "/srv/app/.vessalink/pasted");
  EXPECT_EQ(uploadImageDirectory(std::nullopt, "/home/u\n"), "/home/u/.vessalink/pasted");
  EXPECT_EQ(uploadImageDirectory(std::string(), "/home/u"), "/home/u/.vessalink/pasted");
  EXPECT_EQ(uploadImageDirectory(std::nullopt, "home/u"), std::nullopt);
  EXPECT_EQ(uploadImageDirectory(std::nullopt, "  "), std::nullopt);
}

TEST(ImageUploadPacing, progress_never_goes_back_across_attempts) {
  MonotonicProgress filter;
  std::vector<std::size_t> shown;
  for (const std::size_t sent : {0, 40, 80, 20, 60, 100}) {
    if (filter.accept(sent)) shown.push_back(sent);
  }
  EXPECT_EQ(shown, (std::vector<std::size_t>{0, 40, 80, 100}));
}

TEST(ImageUploadPacing, backoff_doubles_from_one_second_up_to_eight) {
  std::vector<long> waits;
  for (int attempt = 0; attempt < 5; ++attempt) waits.push_back(static_cast<long>(uploadBackoff(attempt).count()));
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 8}));
}

}  // namespace
}  // namespace vessa
