/*
 * Checks which file of a drop becomes the inserted image. The fixture writes real files to a
 * temporary directory, and each case passes its list to readFirstDroppedImage, which skips
 * unsuitable or unreadable files and gives the bytes and type of the first one left.
 */
#include "state/markdown_editor/markdown_image_drop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "state/markdown_editor/markdown_insert_sheet_model.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class MarkdownImageDropTest : public test::LoopTest {
 protected:
  // Writes the file and describes it as dropped. Without a reported type, the name's extension has
  // to decide.
  DroppedFile file(const std::string& name, std::string_view content, std::optional<std::string> reported) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is handed out.
    std::ofstream(path, std::ios::binary) << content;
    return {path.string(), name, std::move(reported)};
  }
  test::TempDir dir_;
};

TEST_F(MarkdownImageDropTest, the_first_accepted_readable_image_of_a_drop_is_taken) {
  const auto large = dir_ / "huge.png";
  std::ofstream(large).close();
  // One byte over the limit, reached without writing the data; the file has to exist first.
  std::filesystem::resize_file(large, kMarkdownImageMaxBytes + 1);
  const DroppedFile missing{(dir_ / "gone.png").string(), "gone.png", std::nullopt};
  const DroppedFile huge{large.string(), "huge.png", "image/png"};
  // The expected type is the normalised one: "IMAGE/JPG " comes back as "image/jpeg".
  const struct {
    const char* name;
    std::vector<DroppedFile> files;
    std::optional<MarkdownDroppedImage> image;
  } drops[] = {
      {"a PDF, then a PNG", {file("a.pdf", "%PDF", "application/pdf"), file("b.png", "png", "image/png")},
       MarkdownDroppedImage{{'p', 'n', 'g'}, "image/png"}},
      {"image/jpg in upper case with a blank", {file("photo", "jpg", "IMAGE/JPG ")},
       MarkdownDroppedImage{{'j', 'p', 'g'}, "image/jpeg"}},
      {"no type, named .webp", {file("shot.webp", "webp", std::nullopt)},
       MarkdownDroppedImage{{'w', 'e', 'b', 'p'}, "image/webp"}},
      {"an SVG", {file("logo.svg", "<svg/>", "image/svg+xml")}, std::nullopt},
      {"an empty, a missing and a too large image, then a GIF",
       {file("empty.png", "", "image/png"), missing, huge, file("c.gif", "gif", std::nullopt)},
       MarkdownDroppedImage{{'g', 'i', 'f'}, "image/gif"}},
      {"only files that are no images", {file("notes", "x", std::nullopt), file("scan.bmp", "bm", "image/bmp")},
       std::nullopt},
  };
  for (const auto& drop : drops) {
    EXPECT_EQ(run(readFirstDroppedImage(drop.files)), drop.image) << drop.name;
  }
}

}  // namespace
}  // namespace vessa
