/*
 * Drops a list of four addresses on a region built over a label and checks that the editor's
 * callback gets just one image, then none from a drop without an image.
 */
#include "ui/markdown_editor/markdown_image_drop_region.h"

#include <gtkmm/label.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class MarkdownImageDropRegionTest : public test::GtkTest {
 protected:
  test::TempDir dir_;
};

TEST_F(MarkdownImageDropRegionTest, a_drop_hands_its_first_image_to_the_editor_once) {
  std::vector<MarkdownDroppedImage> images;
  Gtk::Label text("source");
  auto* region = ui::buildMarkdownImageDropRegion(text, [&](MarkdownDroppedImage image) { images.push_back(image); });
  auto* shown = dynamic_cast<ui::MarkdownImageDropRegion*>(region);
  ASSERT_NE(shown, nullptr);
  for (const auto& [name, content] : {std::pair{"report.pdf", "%PDF"}, {"shot.png", "png"}, {"second.gif", "gif"}}) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // The PDF and the web address come before the first local image and have to be passed over.
  shown->receiveUris({"file://" + (dir_ / "report.pdf").string(), "https://example.com/a.png",
                      "file://" + (dir_ / "shot.png").string(), "file://" + (dir_ / "second.gif").string()});
  ASSERT_TRUE(pumpUntil([&] { return !images.empty(); }));
  // Runs what is still queued, so that a second delivery would show in the comparison.
  runUntilIdle();
  EXPECT_EQ(images, (std::vector<MarkdownDroppedImage>{{{'p', 'n', 'g'}, "image/png"}}));
  shown->receiveUris({"file://" + (dir_ / "report.pdf").string()});
  runUntilIdle();
  EXPECT_EQ(images.size(), 1u) << "a drop without an image does nothing";
  // Deleted while the label it was built around is still alive.
  delete region;
}

}  // namespace
}  // namespace vessa
