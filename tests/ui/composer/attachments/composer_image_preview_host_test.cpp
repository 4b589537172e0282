/*
 * Checks the panel that lays a composer's image preview over a content area. The shared state is
 * `composerImagePreviewProvider`: the tests change it through its notifier, the host follows it by
 * opening, rebuilding or closing its panel, and a tap on collapse or a page turn writes back to
 * it. The provider changes at once, whereas the panel may appear or leave later, so panel checks
 * wait with `pumpUntil`. Images come either from bytes carried in the preview or from a host read,
 * which fails here.
 */
#include "ui/composer/attachments/composer_image_preview_host.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/files/swipeable_image_gallery.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

constexpr const char* kOwner = "session:never-saved|claude||s-1";
// Differs from `kOwner`, so a preview under this name belongs to another composer.
constexpr const char* kOther = "new:never-saved|p-1";

std::string imagePath(int n) { return "/p/.vessalink/pasted/img-" + std::to_string(n) + ".png"; }

AttachmentBytes picture(int width, int height) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  gdk_pixbuf_fill(pixbuf.get(), 0xcc6633ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr);
  GlibString owned(buffer);
  // The bytes are copied into the vector before `owned` releases the buffer.
  return std::make_shared<const std::vector<std::uint8_t>>(buffer, buffer + size);
}

// A content area in a test window, wrapped for the composer of `kOwner`,
// over real providers: its host was never saved, so host reads fail.
class ComposerImagePreviewHostTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skipped test leaves the members empty, and `TearDown` then resets nothing.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(600, 400);
  }
  void TearDown() override {
    // The host widget lives in the window and was built on `*container_`, so the window is
    // destroyed and its idle work run before the container goes.
    window_.reset();
    runUntilIdle();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Puts a new host around a label and waits for its first layout. A preview may already be set
  // when this is called. The window owns the host, so `host_` is valid as long as the host stays
  // in it.
  ui::ComposerImagePreviewHost& show() {
    content_ = Gtk::make_managed<Gtk::Label>("timeline");
    host_ = Gtk::make_managed<ui::ComposerImagePreviewHost>(*container_, english_,
                                                            [] { return AppTheme::light(0xFF4682B4); }, kOwner,
                                                            *content_);
    window_->add(*host_);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return host_->get_allocated_width() > 1; }));
    return *host_;
  }
  ComposerImagePreviewNotifier& notifier() { return *container_->read(composerImagePreviewProvider.notifier()); }
  std::optional<ComposerImagePreview> preview() { return *container_->read(composerImagePreviewProvider); }
  // Builds a preview of images 1 to `count` with image `shown` open. For example, `imagesOf(2, 3)`
  // opens img-2.png among pictures 41, 42 and 43 pixels wide, so no two have the same size.
  ComposerImagePreview imagesOf(int shown, int count, std::string owner = kOwner) {
    ComposerImagePreview preview{.owner = std::move(owner), .hostId = "never-saved", .path = imagePath(shown)};
    for (int n = 1; n <= count; ++n) {
      preview.paths.push_back(imagePath(n));
      preview.bytesByPath.emplace(imagePath(n), picture(40 + n, 30));
    }
    // `shown` has to lie between 1 and `count`. Otherwise the lookup would add an empty entry for
    // its path and the preview would carry no bytes.
    preview.bytes = preview.bytesByPath[preview.path];
    return preview;
  }
  // Whether the panel is on screen (a closed one leaves after its events).
  bool panelShown() { return host_->panel() != nullptr && host_->panel()->get_mapped(); }
  // A tap in the middle of a windowless event box, on the input window it
  // keeps inside its parent's.
  void tap(Gtk::Widget& widget) {
    // Starts from the parent's window, which stays the target if no child window belongs to the
    // widget.
    GdkWindow* window = widget.get_window()->gobj();
    for (GList* at = gdk_window_peek_children(window); at; at = at->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(at->data), &owner);
      if (owner == widget.gobj()) window = GDK_WINDOW(at->data);
    }
    const double x = widget.get_allocated_width() / 2.0, y = widget.get_allocated_height() / 2.0;
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    sendPointer(window, GDK_BUTTON_RELEASE, x, y);
  }

  const std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Label* content_ = nullptr;
  ui::ComposerImagePreviewHost* host_ = nullptr;
};

TEST_F(ComposerImagePreviewHostTest, its_own_image_lies_over_the_content_until_collapsed) {
  auto& host = show();
  EXPECT_EQ(host.panel(), nullptr);
  // No preview is open yet, so the toggle opens this one.
  notifier().toggle(imagesOf(2, 3));
  ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
  auto* panel = host.panel();
  EXPECT_EQ(panel->gallery(), nullptr) << "three images show only the tapped one";
  auto* page = panel->currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(std::string(page->get_name()), "composer-image-preview-image");
  EXPECT_EQ(page->path(), imagePath(2));
  // A single image zooms up to 5, whereas a page of the gallery in the next test goes up to 6.
  EXPECT_DOUBLE_EQ(page->model().maxScale(), 5);
  // The host can't be read, so the image has to come from the bytes in the preview.
  ASSERT_TRUE(pumpUntil([&] { return page->hasImage(); }));
  // The image can load before the panel's first layout (in a process whose
  // loaders are warm).
  EXPECT_TRUE(pumpUntil([&] { return panel->get_allocated_width() == host.get_allocated_width(); }))
      << "over the whole area";
  EXPECT_TRUE(content_->get_mapped()) << "the content stays beneath";

  auto& collapse = panel->collapseButton();
  EXPECT_EQ(std::string(collapse.get_name()), "composer-image-preview-collapse");
  EXPECT_EQ(collapse.get_tooltip_text(), "Collapse preview");
  tap(collapse);
  // The tap clears the provider straight away. The panel itself goes a little later, hence the
  // wait.
  EXPECT_FALSE(preview());
  ASSERT_TRUE(pumpUntil([&] { return !panelShown(); }));
}

TEST_F(ComposerImagePreviewHostTest, four_images_are_a_gallery_that_moves_the_shown_path) {
  auto& host = show();
  notifier().toggle(imagesOf(2, 4));
  ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
  auto* panel = host.panel();
  ASSERT_NE(panel->gallery(), nullptr);
  // Gallery pages count from 0 and image names from 1: img-2.png is page 1, and page 3 below is
  // img-4.png.
  EXPECT_EQ(panel->gallery()->page(), 1u);
  EXPECT_DOUBLE_EQ(panel->currentPage()->model().maxScale(), 6);

  panel->gallery()->showPage(3);
  EXPECT_EQ(preview()->path, imagePath(4)) << "a page turn shows its path";
  EXPECT_EQ(host.panel(), panel) << "the same gallery follows";
  EXPECT_EQ(std::string(panel->currentPage()->get_name()), "composer-image-preview-image");
  EXPECT_EQ(panel->currentPage()->path(), imagePath(4));

  // The composer's images change: the gallery follows them, and closes once
  // its image is gone.
  notifier().retain(kOwner, {imagePath(1), imagePath(3), imagePath(4)});
  ASSERT_TRUE(pumpUntil([&] { return host.panel() != panel && panelShown(); }));
  EXPECT_EQ(host.panel()->gallery(), nullptr) << "three left: the image alone";
  // The shown image 4 is not among the kept paths, so the preview ends.
  notifier().retain(kOwner, {imagePath(1)});
  ASSERT_TRUE(pumpUntil([&] { return !panelShown(); }));
}

TEST_F(ComposerImagePreviewHostTest, another_composers_preview_closes_once_this_area_is_shown) {
  notifier().toggle(imagesOf(1, 1, kOther));
  ASSERT_TRUE(preview());
  auto& host = show();
  EXPECT_EQ(host.panel(), nullptr) << "never shown here";
  ASSERT_TRUE(pumpUntil([&] { return !preview(); }));

  // An area not on screen leaves it alone.
  window_->remove();
  // Held by a unique pointer and put in no window, so it is never mapped. Being a local, it is
  // gone before `TearDown` resets the container it refers to.
  const auto offscreen = std::make_unique<ui::ComposerImagePreviewHost>(
      *container_, english_, [] { return AppTheme::light(0xFF4682B4); }, kOwner,
      *Gtk::make_managed<Gtk::Label>("launcher"));
  notifier().toggle(imagesOf(1, 1, kOther));
  // Lets 200 ms pass, so that a wrong close would have time to happen.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(preview());
}

TEST_F(ComposerImagePreviewHostTest, a_host_image_that_cannot_be_read_says_why) {
  auto& host = show();
  // A path only the host could give, and a host that is not connected.
  notifier().toggle({.owner = kOwner, .hostId = "never-saved", .path = imagePath(7), .paths = {imagePath(7)}});
  ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
  auto* panel = host.panel();
  EXPECT_EQ(panel->currentPage()->phase(), ui::ComposerImagePreviewPage::Phase::loading);
  EXPECT_TRUE(panel->spinnerShown());
  // Moves the loop's clock on in steps of 100 ms until the page reports a failure, because the
  // read's timers run on that clock. It is used for the first read and again for the retry.
  const auto failed = [&] {
    return test::pumpGtkUntil(
        [&] { return panel->currentPage()->phase() == ui::ComposerImagePreviewPage::Phase::failed; },
        [this] {
          runUntilIdle();
          advance(milliseconds(100));
        },
        std::chrono::seconds(20));
  };
  ASSERT_TRUE(failed());
  EXPECT_EQ(panel->errorLabel().get_text(), "Host not connected") << "without the bad state prefix";
  EXPECT_TRUE(panel->errorLabel().get_mapped());
  EXPECT_FALSE(panel->spinnerShown());
  EXPECT_TRUE(panel->collapseButton().get_mapped()) << "the panel keeps working";
  EXPECT_EQ(panel->retryButton().get_label(), "Retry");

  panel->retryButton().clicked();
  // The phase returns to loading within the click. That makes the next wait see a second failure
  // and not the first one left over.
  EXPECT_EQ(panel->currentPage()->phase(), ui::ComposerImagePreviewPage::Phase::loading) << "read again";
  EXPECT_TRUE(panel->spinnerShown());
  ASSERT_TRUE(failed()) << "and failed again while the host stays away";
  EXPECT_TRUE(preview()) << "no failure closes the preview";
}

}  // namespace
}  // namespace vessa
