/*
 * Runs the file image gallery in a real GTK window over files written to disk and checks what each
 * page shows and which page changes are reported. The fixture's show() builds the gallery and
 * waits until a page is mapped; page() and shows() then look at whichever page is current, so they
 * must come after show(). The gallery calls back with a path on a page change, and those paths
 * pile up in shownPaths_ in order. One test walks a broken, an oversized and a good picture; the
 * other covers a failed read and its retry.
 */
#include "ui/files/file_image_gallery_page.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/golden_image.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/kit/action_button.h"
#include "local_files_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The gallery over files of this computer, read as a host's.
class FileImageGalleryTest : public test::LocalFilesTest {
 protected:
  ui::SwipeableImageGallery& show(std::vector<std::string> paths, std::size_t initial) {
    gallery_ = ui::makeFileImageGallery(*container_, lightTheme, L10nContext(), "local", std::move(paths), initial,
                                        [this](const std::string& path) { shownPaths_.push_back(path); });
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(500, 400);
    window_->add(*gallery_);
    window_->show_all();
    // Tests look at the current page straight away, so show() returns once that page is on screen.
    // The null check comes first because there may be no current view yet.
    EXPECT_TRUE(pumpUntil([&] { return gallery_->currentView() && gallery_->currentView()->get_mapped(); }));
    return *gallery_;
  }
  ui::FileImageGalleryPage& page() {
    auto* shown = dynamic_cast<ui::FileImageGalleryPage*>(gallery_->currentView());
    EXPECT_NE(shown, nullptr);
    return *shown;
  }
  bool shows(FileImageGalleryPageBody body) {
    // page() is looked up again on each poll, so the check follows the gallery to a new page
    // instead of holding on to an old one.
    return settle([&] { return page().face().body == body; });
  }

  ui::SwipeableImageGallery* gallery_ = nullptr;
  std::vector<std::string> shownPaths_;
};

TEST_F(FileImageGalleryTest, each_page_shows_its_file_as_a_picture_or_says_why_it_cannot) {
  const std::string png = test::solidPng(24, 16, 0.2, 0.5, 0.8);
  const auto logo = write("shots/logo.png", png);
  const auto misnamed = write("shots/notes.png", "not a picture at all\n");
  const auto huge = write("shots/huge.png", png);
  // Growing the file keeps the valid PNG bytes at its head, so it is the size of 70 << 20 =
  // 73,400,320 bytes that is refused and not the content.
  std::filesystem::resize_file(huge, std::uintmax_t{70} << 20);

  auto& gallery = show({logo, misnamed, huge}, 1);
  EXPECT_EQ(gallery.get_name(), "file-preview-gallery");
  EXPECT_EQ(page().path(), misnamed) << "opened at the initial index";
  ASSERT_TRUE(shows(FileImageGalleryPageBody::broken));
  auto* card = findWidget<ui::PreviewFallbackCard>(page());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->message(), "Broken image");
  EXPECT_TRUE(card->buttons().empty()) << "the preview's bar has the file's actions";
  EXPECT_EQ(gallery.currentPage(), nullptr) << "a card has nothing to zoom";
  EXPECT_TRUE(shownPaths_.empty()) << "opening is no page change";

  // A card turns by a drag as a picture does; with no window of its own
  // the pointer finds the gallery's.
  GdkWindow* window = ownInputWindow(gallery);
  ASSERT_NE(window, nullptr);
  sendPointer(window, GDK_BUTTON_PRESS, 400, 200, 1000);
  // The pointer goes through x = 325, 250, 175 and 100, 10 ms apart: 300 px leftwards in a window
  // 500 px wide, enough to turn from page 1 to page 2.
  for (int step = 1; step <= 4; ++step) sendPointer(window, GDK_MOTION_NOTIFY, 400 - step * 75, 200, 1000 + step * 10);
  sendPointer(window, GDK_BUTTON_RELEASE, 100, 200, 1100);
  ASSERT_TRUE(pumpUntil([&] { return gallery.page() == 2u; }));
  EXPECT_EQ(shownPaths_, (std::vector<std::string>{huge}));
  ASSERT_TRUE(shows(FileImageGalleryPageBody::tooLarge));
  card = findWidget<ui::PreviewFallbackCard>(page());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->message(), "70 MB \u00b7 too large to render on this device");

  gallery.showPage(0);
  // A page change made by code is reported like one made by a drag, and the list keeps the earlier
  // entry.
  EXPECT_EQ(shownPaths_, (std::vector<std::string>{huge, logo}));
  ASSERT_TRUE(shows(FileImageGalleryPageBody::picture));
  auto* picture = gallery.currentPage();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(settle([&] { return picture->hasImage(); }));
  EXPECT_DOUBLE_EQ(picture->model().minScale(), 1);
  EXPECT_DOUBLE_EQ(picture->model().maxScale(), 6);
  EXPECT_TRUE(picture->is_ancestor(page())) << "fitted inside its page";
}

TEST_F(FileImageGalleryTest, a_page_that_failed_to_read_reads_its_file_again_on_retry) {
  const std::string png = test::solidPng(20, 20, 0.9, 0.1, 0.1);
  const auto other = write("shots/other.png", png);
  // The path is put together by hand because write() would create the file, and the first read has
  // to fail.
  const auto gone = (files() / "shots" / "gone.png").string();

  show({gone, other}, 0);
  ASSERT_TRUE(shows(FileImageGalleryPageBody::failed));
  auto* error = findWidget<ui::PreviewErrorBody>(page());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "File not found. Choose another file.");

  // The file appears after the failure is on screen, so the picture that follows comes from the
  // retry.
  write("shots/gone.png", png);
  // A click, not a drag, though the gallery watches every press for one.
  ASSERT_TRUE(pumpUntil([&] { return error->retry().get_mapped(); }));
  tapWidget(error->retry());
  ASSERT_TRUE(shows(FileImageGalleryPageBody::picture));
  // The zoomable picture may be missing while the page changes over, so it is tested for null
  // before it is asked for its image.
  EXPECT_TRUE(settle([&] { return gallery_->currentPage() && gallery_->currentPage()->hasImage(); }));
  EXPECT_EQ(findWidget<ui::PreviewErrorBody>(page()), nullptr);
}

}  // namespace
}  // namespace vessa
