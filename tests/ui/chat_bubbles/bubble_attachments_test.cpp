/*
 * Mounts an attachments block in a real GTK window and checks which tiles, header and accessible
 * names a set of inputs gives, and what taps and keys on those tiles open. A test hands inputs to
 * the fixture's show(), which builds the block on a provider container and puts it in an overlay
 * inside the window. Paths opened through the link scope land in a list the tests read back, while
 * inline image previews appear as routes on the overlay. The container has to exist before the
 * overlay and go after the widgets, so set-up and teardown run in opposite orders.
 */
#include "ui/chat_bubbles/bubble_attachments.h"

#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/golden_image.h"
#include "support/temp_paths.h"
#include "ui/chat_bubbles/attachment_tiles.h"
#include "ui/chat_bubbles/chat_image_preview.h"
#include "ui/files/swipeable_image_gallery.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa {
namespace {

// A real PNG of the given size, as a prompt's data URI carries it.
std::string pngDataUri(int width, int height) {
  return "data:image/png;base64," + base64Encode(test::solidPng(width, height, 0.9, 0.2, 0.1));
}

// Numbers start at 1, so hostPaths(7)[5] is shot6.png, the first image hidden behind a "+2" tile.
std::vector<std::string> hostPaths(std::size_t count) {
  std::vector<std::string> list;
  for (std::size_t i = 1; i <= count; ++i) list.push_back("/home/u/shot" + std::to_string(i) + ".png");
  return list;
}

// One call of the scope's openPath: the path tapped and the image list passed along for paging.
struct OpenedPath {
  std::string path;
  std::vector<std::string> gallery;
};

// The block in a window under the window's overlay stack, optionally inside a
// link scope that records what it opens, over real providers on a temporary
// directory: a host the app has never saved is not connected.
class BubbleAttachmentsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base set-up does not leave this function by itself. Returning here keeps the
    // container and overlay unbuilt, which is why TearDown checks overlay_ first.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
  }
  // Routes close while their window still exists, then the window goes before the overlay it
  // holds. The container goes last because the block was built with a reference to it. The final
  // wait lets outside work end before the temporary directory is destroyed with the fixture.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    runUntilIdle();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // The returned block belongs to its parent widget and lasts until the next show() or TearDown,
  // so a reference from an earlier call must not be used after a new one.
  ui::BubbleAttachments& show(BubbleAttachmentsInputs inputs, bool scope = true) {
    // A repeated call in the same test starts over with a new overlay, so routes or tiles of the
    // previous block cannot leak into the next case.
    if (window_) {
      overlay_->closeAll();
      window_.reset();
      overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    }
    block_ = Gtk::make_managed<ui::BubbleAttachments>(*container_, std::move(inputs), theme_);
    Gtk::Widget* content = block_;
    if (scope) {
      FilePathLinkCallbacks callbacks;
      // The optional number is ignored; only the path and the gallery are recorded.
      callbacks.openPath = [this](const std::string& path, std::optional<int>, const FilePathOpenOptions& options) {
        opened_.push_back({path, options.imageGallery});
      };
      content = Gtk::make_managed<ui::FilePathLinkScope>(*block_, std::move(callbacks));
    }
    // Without this the block would be stretched to the window's height instead of keeping its own.
    content->set_valign(Gtk::ALIGN_START);
    overlay_->add(*content);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(480, 420);
    window_->add(*overlay_);
    window_->show_all();
    // GTK reports a width of 1 before the first layout, so anything above 1 means the block has
    // been laid out. EXPECT is used because ASSERT cannot return from a function that yields a
    // value.
    EXPECT_TRUE(pumpUntil([&] { return block_->get_mapped() && block_->get_allocated_width() > 1; }));
    return *block_;
  }

  // Finds the preview by widget name, whichever kind it is; callers cast the result to tell a
  // single image from a gallery.
  Gtk::Widget* previewSheet() {
    return findWidget<Gtk::Widget>(*overlay_, [](Gtk::Widget& w) { return w.get_name() == "chat-image-preview-sheet"; });
  }

  // A failed ASSERT here ends only this helper, not the test that called it.
  void focusAndPress(Gtk::Widget& tile, guint key) {
    ASSERT_TRUE(tile.get_can_focus());
    tile.grab_focus();
    sendKey(*window_, key);
  }

  // Members are destroyed in reverse order, so the directory outlives the container whose files
  // lie in it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(defaultThemeSeed); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  ui::BubbleAttachments* block_ = nullptr;
  // show() does not empty this list, so a test that shows several blocks clears it itself.
  std::vector<OpenedPath> opened_;
};

TEST_F(BubbleAttachmentsTest, shows_tiles_an_overflow_tile_and_a_header_by_the_counts) {
  // tileNames holds widget names in display order, with "file" standing for a host file chip; an
  // empty header means no header label.
  struct Case {
    std::string name;
    BubbleAttachmentsInputs inputs;
    std::vector<std::string> tileNames;
    std::string header;
  };
  const std::string host = "chat-image-thumbnail";
  const std::string more = "attachment-overflow-tile";
  // Six images fill six places. With seven, the sixth place becomes the overflow tile, leaving
  // five thumbnails and 7 - 5 = 2 hidden images. The header follows the image count, not the
  // paths: four images without paths give "4 images" and no tiles, while two images and a file
  // give no header.
  const Case cases[] = {
      {"3 images", {hostPaths(3), {}, {}, 3, "never-saved"}, {host, host, host}, ""},
      {"5 images", {hostPaths(5), {}, {}, 5, "never-saved"}, {host, host, host, host, host}, "5 images"},
      {"6 images", {hostPaths(6), {}, {}, 6, "never-saved"}, {host, host, host, host, host, host}, "6 images"},
      {"7 images", {hostPaths(7), {}, {}, 7, "never-saved"}, {host, host, host, host, host, more}, "7 images"},
      {"2 images and a file", {hostPaths(2), {}, {"/home/u/notes.txt"}, 2, "never-saved"}, {host, host, "file"}, ""},
      {"4 images, no paths", {{}, {}, {}, 4, "never-saved"}, {}, "4 images"},
      {"2 images, one path", {hostPaths(1), {}, {}, 2, "never-saved"}, {host, more}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& block = show(c.inputs);
    std::vector<std::string> names;
    for (auto* tile : block.tiles()) {
      names.push_back(dynamic_cast<ui::HostFileChip*>(tile) ? "file" : std::string(tile->get_name()));
      EXPECT_TRUE(tile->get_mapped());
    }
    EXPECT_EQ(names, c.tileNames);
    EXPECT_EQ(block.headerLabel() ? std::string(block.headerLabel()->get_text()) : "", c.header);
  }
  // Only the hidden image the block knows can be opened from "+N".
  auto& seven = show({hostPaths(7), {}, {}, 7, "never-saved"});
  auto* plus2 = dynamic_cast<ui::AttachmentOverflowTile*>(seven.tiles().back());
  ASSERT_NE(plus2, nullptr);
  EXPECT_EQ(plus2->face().text(), "+2");
  EXPECT_TRUE(plus2->tappable());
  // The count says two images but only one path is known, so "+1" has nothing to open and takes no
  // keyboard focus.
  auto& two = show({hostPaths(1), {}, {}, 2, "never-saved"});
  auto* plus1 = dynamic_cast<ui::AttachmentOverflowTile*>(two.tiles().back());
  ASSERT_NE(plus1, nullptr);
  EXPECT_EQ(plus1->face().text(), "+1");
  EXPECT_FALSE(plus1->tappable());
  EXPECT_FALSE(plus1->get_can_focus());
}

TEST_F(BubbleAttachmentsTest, new_inputs_free_the_tiles_and_header_they_replace) {
  auto& block = show({hostPaths(7), {}, {"/home/u/notes.txt"}, 7, "never-saved"});
  // The old widgets are registered before setInputs, since afterwards the block no longer lists
  // them.
  test::FinalizeWatch watch;
  for (auto* tile : block.tiles()) watch.watch(*tile);
  ASSERT_NE(block.headerLabel(), nullptr);
  watch.watch(*block.headerLabel());
  block.setInputs({hostPaths(1), {}, {}, 1, "never-saved"});
  // Idle work runs first, so that widgets released from the loop are counted too.
  runUntilIdle();
  EXPECT_EQ(watch.finalizedCount(), watch.watchedCount());
  EXPECT_EQ(block.tiles().size(), 1u);
}

TEST_F(BubbleAttachmentsTest, tapping_the_overflow_tile_opens_the_sixth_image_with_the_whole_list) {
  auto& block = show({hostPaths(7), {}, {}, 7, "never-saved"});
  auto* overflow = dynamic_cast<ui::AttachmentOverflowTile*>(block.tiles().back());
  ASSERT_NE(overflow, nullptr);
  // A click in the tile's middle, on the window the pointer finds there.
  GdkWindow* face = overflow->face().get_window()->gobj();
  sendPointer(face, GDK_BUTTON_PRESS, 38, 38);
  sendPointer(face, GDK_BUTTON_RELEASE, 38, 38);
  ASSERT_TRUE(pumpUntil([&] { return !opened_.empty(); }));
  ASSERT_EQ(opened_.size(), 1u);
  // Five thumbnails show shot1 to shot5, so the overflow tile starts at shot6, yet the gallery
  // still holds all seven paths.
  EXPECT_EQ(opened_[0].path, "/home/u/shot6.png");
  EXPECT_EQ(opened_[0].gallery, hostPaths(7));
}

TEST_F(BubbleAttachmentsTest, an_unreadable_host_image_shows_the_broken_glyph_and_still_opens_the_viewer) {
  auto& block = show({hostPaths(2), {}, {}, 2, "never-saved"});
  // The second tile is used so that the opened path proves the tapped image is passed, not just
  // the first in the list.
  auto* tile = dynamic_cast<ui::HostImageThumbnail*>(block.tiles()[1]);
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->loading());
  EXPECT_FALSE(tile->tappable()) << "not while loading";
  // The connection lookup runs on the loop's clock.
  ASSERT_TRUE(test::pumpGtkUntil([&] { return tile->broken(); },
                                 [this] {
                                   // Pending work is drained and then the clock moves 100 ms per
                                   // round, so that timers in the lookup come due.
                                   runUntilIdle();
                                   advance(milliseconds(100));
                                 },
                                 std::chrono::seconds(20)));
  EXPECT_EQ(tile->face().glyph(), KitIcon::brokenImage);
  focusAndPress(*tile, GDK_KEY_space);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, "/home/u/shot2.png");
  EXPECT_EQ(opened_[0].gallery, hostPaths(2));
}

TEST_F(BubbleAttachmentsTest, a_file_chip_opens_only_under_a_scope_with_an_opener) {
  for (bool scope : {false, true}) {
    SCOPED_TRACE(scope);
    // The list survives show(), so entries of one pass would otherwise count in the next.
    opened_.clear();
    auto& block = show({{}, {}, {"/home/u/project/a-rather-long-file-name-for-a-chip-to-hold-whole.txt"}, 0, "h"},
                       scope);
    auto* chip = dynamic_cast<ui::HostFileChip*>(block.tiles().front());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->name().get_text(), "a-rather-long-file-name-for-a-chip-to-hold-whole.txt");
    // The label keeps the whole name even though the chip's width is capped at 220.
    EXPECT_LE(chip->get_allocated_width(), 220);
    EXPECT_EQ(chip->tappable(), scope);
    EXPECT_EQ(chip->get_can_focus(), scope);
    // tap() is called directly, because without a scope the chip takes no focus and a key could
    // not reach it.
    chip->tap();
    if (scope) {
      ASSERT_EQ(opened_.size(), 1u);
      EXPECT_EQ(opened_[0].path, "/home/u/project/a-rather-long-file-name-for-a-chip-to-hold-whole.txt");
    } else {
      EXPECT_TRUE(opened_.empty());
    }
  }
}

TEST_F(BubbleAttachmentsTest, images_without_a_readable_source_show_the_offline_chip) {
  // The first source is a data URI in the list of host paths, and the second has a '*', which is
  // outside the base64 alphabet. Both become offline chips in place, so the good image remains
  // third.
  auto& block = show({{"data:image/png;base64,AAAA"}, {"data:image/png;base64,not*base64", pngDataUri(8, 8)}, {}, 3,
                      "h"});
  ASSERT_EQ(block.tiles().size(), 3u);
  for (std::size_t i : {0u, 1u}) {
    auto* chip = dynamic_cast<ui::OfflineImageChip*>(block.tiles()[i]);
    ASSERT_NE(chip, nullptr) << i;
    EXPECT_EQ(chip->label().get_text(), "Image (offline)");
  }
  EXPECT_EQ(block.tiles()[2]->get_name(), "chat-inline-image-thumbnail");
}

TEST_F(BubbleAttachmentsTest, tiles_are_read_out_as_buttons_named_by_what_they_show) {
  auto& block = show({{"/home/me/.vessalink/pasted/img-1.png"},
                      {pngDataUri(8, 8), "https://example.com/chart.svg"},
                      {"/home/me/notes/plan.md"},
                      3,
                      "h"});
  ASSERT_EQ(block.tiles().size(), 4u);
  // Tiles come in the order host images, inline images, files. A host image is named by its file
  // name, a data URI by its media type instead of its long payload, and a linked image by its full
  // address.
  const std::vector<std::string> expected{"Image: img-1.png", "Image: image/png", "Image: https://example.com/chart.svg",
                                          "plan.md"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto accessible = block.tiles()[i]->get_accessible();
    EXPECT_EQ(accessible->get_name(), expected[i]) << i;
    EXPECT_EQ(accessible->get_role(), Atk::ROLE_PUSH_BUTTON) << i;
  }
}

TEST_F(BubbleAttachmentsTest, enter_on_an_inline_tile_opens_the_preview_and_escape_closes_it) {
  auto& block = show({{}, {pngDataUri(40, 20)}, {}, 1, "h"});
  auto* tile = dynamic_cast<ui::InlineImageThumbnail*>(block.tiles().front());
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(pumpUntil([&] { runUntilIdle(); return tile->face().hasImage(); }));
  focusAndPress(*tile, GDK_KEY_Return);
  ASSERT_EQ(overlay_->routeCount(), 1);
  auto* sheet = dynamic_cast<ui::PanZoomImage*>(previewSheet());
  ASSERT_NE(sheet, nullptr) << "one image shows without a gallery";
  // The preview takes the height it is given.
  ASSERT_TRUE(pumpUntil([&] {
    runUntilIdle();
    // The image is only 20 pixels high, so a height above 200 shows that the sheet fills the space
    // given rather than taking the picture's size.
    return sheet->hasImage() && sheet->get_mapped() && sheet->get_allocated_height() > 200;
  })) << sheet->get_allocated_height();
  sendKey(*window_, GDK_KEY_Escape);
  EXPECT_EQ(overlay_->routeCount(), 0);
}

TEST_F(BubbleAttachmentsTest, the_preview_zooms_between_half_and_four_times) {
  auto& block = show({{}, {pngDataUri(40, 40)}, {}, 1, "h"});
  block.tiles().front()->grab_focus();
  sendKey(*window_, GDK_KEY_space);
  auto* sheet = dynamic_cast<ui::PanZoomImage*>(previewSheet());
  ASSERT_NE(sheet, nullptr);
  // Keys are sent to the window and go to the focused widget, so the sheet must hold focus before
  // the zoom keys can work.
  ASSERT_TRUE(pumpUntil([&] { runUntilIdle(); return sheet->hasImage() && sheet->has_focus(); }));
  struct Case {
    guint key;
    int presses;
    double scale;
  };
  // The scale carries over between rows: twelve presses of plus stop at 4, 0 then resets that to
  // 1, and twelve of minus stop at 0.5.
  for (const auto& c : {Case{GDK_KEY_plus, 12, 4}, Case{GDK_KEY_0, 1, 1}, Case{GDK_KEY_minus, 12, 0.5}}) {
    for (int i = 0; i < c.presses; ++i) sendKey(*window_, c.key);
    EXPECT_DOUBLE_EQ(sheet->model().scale(), c.scale) << gdk_keyval_name(c.key);
  }
  // Control and the wheel, as a mouse sends it.
  for (int i = 0; i < 40; ++i) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    // gdk_event_free drops a reference to the event's window, so one is taken here; without it the
    // sheet's window would lose a reference it still needs.
    event->scroll.window = GDK_WINDOW(g_object_ref(sheet->get_window()->gobj()));
    event->scroll.direction = GDK_SCROLL_UP;
    event->scroll.state = GDK_CONTROL_MASK;
    event->scroll.x = 10;
    event->scroll.y = 10;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // The event goes straight to the sheet, so the real pointer's position does not matter.
    // Scrolling starts at the 0.5 left by the last row, and forty steps must stop at 4.
    gtk_widget_event(GTK_WIDGET(sheet->gobj()), event);
    gdk_event_free(event);
  }
  EXPECT_DOUBLE_EQ(sheet->model().scale(), 4);
}

TEST_F(BubbleAttachmentsTest, several_inline_images_open_a_gallery_at_the_tapped_one) {
  const std::vector<std::string> images{pngDataUri(10, 10), "data:image/png;base64,broken!", pngDataUri(12, 12),
                                        pngDataUri(14, 14)};
  auto& block = show({{}, images, {}, 4, "h"});
  ASSERT_EQ(block.tiles().size(), 4u);
  // The tile of the third image; the broken one before it has no page.
  block.tiles()[2]->grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  auto* gallery = dynamic_cast<ui::SwipeableImageGallery*>(previewSheet());
  ASSERT_NE(gallery, nullptr);
  EXPECT_EQ(gallery->pageCount(), 3u);
  // Pages are counted without the broken image: the 10, 12 and 14 pixel images are pages 0, 1 and
  // 2, so the tile at index 2 opens page 1.
  EXPECT_EQ(gallery->page(), 1u);
  ASSERT_TRUE(pumpUntil([&] { runUntilIdle(); return gallery->currentPage()->hasImage(); }));
  EXPECT_DOUBLE_EQ(gallery->currentPage()->model().maxScale(), 4);
  EXPECT_DOUBLE_EQ(gallery->currentPage()->model().minScale(), 0.5);
}

}  // namespace
}  // namespace vessa
