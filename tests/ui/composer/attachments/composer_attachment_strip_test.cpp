/*
 * Checks a composer's row of attachment tiles by changing its inputs and sending pointer events to
 * the widgets. Tiles come from two sources the fixture holds: the `attachments_` list and the file
 * paths found in `text_`, which the strip reaches through the callbacks built in `show()`. The
 * tests fill both, call `show()`, then compare the tiles with the list, the text, the preview
 * provider and `openedFiles_`. List changes reach the strip by themselves, while a change to the
 * text needs `syncAttachments()`. `show()` has to run before the helpers that use `strip_`.
 */
#include "ui/composer/attachments/composer_attachment_strip.h"

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "state/app_core/core_providers.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

constexpr const char* kHost = "never-saved";
constexpr const char* kOwner = "session:never-saved|claude||s-1";
// This path stands in the text and has no entry in the attachment list, so the strip has to find
// it by reading the text.
constexpr const char* kPastedFile = "/p/.vessalink/pasted/file-9.csv";

using Kind = ComposerAttachmentTileKind;

// A small PNG, kept as a pasted picture.
AttachmentBytes tinyPng() {
  // The picture has no alpha channel, so the last byte of the fill colour has no effect.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 4));
  gdk_pixbuf_fill(pixbuf.get(), 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr);
  // `owned` takes the buffer that gdk-pixbuf allocated. The vector in the return statement copies
  // the bytes before `owned` goes out of scope, so the result doesn't depend on the buffer.
  GlibString owned(buffer);
  return std::make_shared<const std::vector<std::uint8_t>>(buffer, buffer + size);
}

// The window a press on `widget` reaches: its own, or the input window a
// windowless event box keeps inside its parent's.
GdkWindow* inputWindowOf(Gtk::Widget& widget) {
  // For a widget without a window of its own, GTK returns the parent's window here, which is why
  // the search below looks among that window's children.
  GdkWindow* window = widget.get_window()->gobj();
  if (widget.get_has_window()) return window;
  // The peeked list belongs to GDK, so it is walked in place and not freed.
  for (GList* at = gdk_window_peek_children(window); at; at = at->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(at->data), &owner);
    // GTK stores the owning widget as a window's user data, and that tells this box's input window
    // from those of its siblings.
    if (owner == widget.gobj()) return GDK_WINDOW(at->data);
  }
  return window;
}

// The strip in a window of a private display (its menus grab the pointer),
// over real providers on a temporary directory; its host was never saved,
// so every upload finds no connection.
class ComposerAttachmentStripTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // The base class can skip the test, and then nothing below is built. `TearDown` still runs in
    // that case, so it has to cope with empty members.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    // The window joins the private display before it is first shown, so that it is realized there.
    display_->take(*window_);
    window_->set_default_size(700, 160);
  }
  void TearDown() override {
    // The window goes first and takes the managed strip with it, because the strip was built on
    // `*container_`. The display has to stay open for the idle work that follows, and the
    // container goes after both. From here on `strip_` points to nothing.
    window_.reset();
    // A tooltip query the tiles' tooltips queued runs while its display is open.
    runUntilIdle();
    display_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Builds the strip, puts it in the window and returns once it has a size. The callbacks capture
  // the fixture, so they read and write `text_` as it is when they run. `insertAtCursor` appends
  // at the end, as there is no caret here, and `selectionBase` reports no selection.
  ui::ComposerAttachmentStrip& show(ComposerAttachmentPlatform platform = {}) {
    ui::ComposerAttachmentStripInputs inputs{
        .host = {.hostId = kHost,
                 .previewOwner = kOwner,
                 .openFile = [this](const std::string& path) { openedFiles_.push_back(path); }},
        .text = {.text = [this] { return text_; },
                 .insertAtCursor = [this](const std::string& inserted) { text_ += inserted; },
                 .selectionBase = [] { return std::optional<std::size_t>(); },
                 .setText =
                     [this](const std::string& next, std::size_t) {
                       // The text is stored before the sync, since the strip reads it back through
                       // the `text` callback. `strip_` is looked up when this runs, so it works
                       // once the constructor below has returned.
                       text_ = next;
                       strip_->syncAttachments();
                     }},
        .platform = std::move(platform)};
    strip_ = Gtk::make_managed<ui::ComposerAttachmentStrip>(*container_, attachments_, english_,
                                                            [] { return AppTheme::light(0xFF4682B4); },
                                                            std::move(inputs));
    // Without this the strip would be stretched to the window's full height.
    strip_->set_valign(Gtk::ALIGN_START);
    window_->add(*strip_);
    window_->show_all();
    // GTK gives a widget a width of 1 until its first layout, so a larger width means the tiles
    // have been placed. It is an EXPECT because ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(pumpUntil([&] { return strip_->get_allocated_width() > 1; }));
    return *strip_;
  }
  // Adds a picture with kept bytes and marks it uploaded at once. The id is part of the remote
  // path, so two pictures of the same name still get different paths.
  std::string uploadedImage(const std::string& name) {
    const auto id = attachments_.add(name, true, 10, tinyPng());
    attachments_.markUploaded(id, "/p/.vessalink/pasted/img-" + id + ".png");
    return id;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> shown;
    for (const auto* tile : strip_->tiles()) shown.push_back(tile->tile().kind);
    return shown;
  }
  // A click in the middle of `widget`.
  void click(Gtk::Widget& widget, guint button = GDK_BUTTON_PRIMARY) {
    GdkWindow* window = inputWindowOf(widget);
    const double x = widget.get_allocated_width() / 2.0, y = widget.get_allocated_height() / 2.0;
    // GDK reports the button state as it was before the event: the press carries no button mask,
    // and the release carries the mask of the button being let go. Any button but the primary one
    // is treated as the secondary.
    const guint held = button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    GdkDisplay* display = gdk_window_get_display(window);
    sendPointerWithState(window, display, GDK_BUTTON_PRESS, x, y, button, 0, GDK_CURRENT_TIME);
    sendPointerWithState(window, display, GDK_BUTTON_RELEASE, x, y, button, held, GDK_CURRENT_TIME);
  }
  // The index is not checked, so a test has to know how many tiles there are.
  void clickTile(std::size_t index, guint button = GDK_BUTTON_PRIMARY) { click(strip_->tiles()[index]->face(), button); }
  // The connection lookup behind an upload runs on the loop's clock.
  bool pumpOnClockUntil(const std::function<bool()>& done) {
    // Each step runs the idle work and then moves the loop's clock on by 100 ms, so timers set on
    // that clock come due. `pumpUntil` alone would not move it.
    return test::pumpGtkUntil(done,
                              [this] {
                                runUntilIdle();
                                advance(milliseconds(100));
                              },
                              std::chrono::seconds(20));
  }
  std::optional<ComposerImagePreview> preview() { return *container_->read(composerImagePreviewProvider); }
  Gtk::Menu* shownMenu() {
    // GTK owns this list of menus attached to the window. A menu can stay attached after it
    // closes, so visibility decides whether it counts as shown.
    for (GList* at = gtk_menu_get_for_attach_widget(GTK_WIDGET(window_->gobj())); at; at = at->next) {
      auto* menu = Glib::wrap(GTK_MENU(at->data));
      if (menu->get_visible()) return menu;
    }
    return nullptr;
  }

  const std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  // Declared before the container, so the directory outlives the database kept inside it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  ComposerAttachments attachments_;
  std::string text_;
  std::vector<std::string> openedFiles_;
  ui::ComposerAttachmentStrip* strip_ = nullptr;
};

TEST_F(ComposerAttachmentStripTest, tiles_follow_the_list_in_place_and_the_count_line_comes_with_the_fifth) {
  const auto uploading = attachments_.add("notes.txt", false, 10);
  const auto image = uploadedImage("shot.png");
  text_ = "see " + std::string(kPastedFile) + " ";
  auto& strip = show();
  // Entries of the list come first, then the path found in the text: the unfinished upload, the
  // uploaded image and the pasted file.
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::pending, Kind::image, Kind::file}));
  EXPECT_EQ(std::string(strip.tiles()[0]->get_name()), "chat-composer-pending-attachment");
  EXPECT_EQ(std::string(strip.tiles()[2]->get_name()), "chat-composer-file-preview");
  EXPECT_EQ(strip.tiles()[1]->removeButton().get_tooltip_text(), "Remove this image");
  EXPECT_TRUE(strip.holdsUnattachedPaths());
  EXPECT_FALSE(strip.countLineShown());
  ASSERT_TRUE(pumpUntil([&] { return strip.tiles()[1]->picture().state == ComposerTilePicture::State::decoded; }));

  // Progress and success change the tile, not its place or its widget.
  auto* pending = strip.tiles()[0];
  // Nothing is pumped between these changes and the checks, so the strip has to update its tiles
  // inside the call that changes the list.
  attachments_.setProgress(uploading, 0.5);
  EXPECT_EQ(strip.tiles()[0], pending);
  EXPECT_DOUBLE_EQ(pending->tile().progress, 0.5);
  attachments_.markUploaded(uploading, "/p/.vessalink/pasted/file-1.txt");
  EXPECT_EQ(strip.tiles()[0], pending);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::file, Kind::image, Kind::file}));

  // A failure turns even an uploaded image back into a pending tile, now with an error mark whose
  // tooltip is the message.
  attachments_.markFailed(image, "Disk full");
  EXPECT_EQ(strip.tiles()[1]->tile().kind, Kind::pending);
  EXPECT_TRUE(strip.tiles()[1]->errorMark().get_visible());
  EXPECT_EQ(strip.tiles()[1]->errorMark().get_tooltip_text(), "Disk full");

  // The tiles so far are the uploaded file, the failed image, the pasted path and this picture,
  // which makes four. The next one is the fifth, and the label's 2 and 3 add up to it.
  uploadedImage("b.png");
  EXPECT_FALSE(strip.countLineShown()) << "four tiles";
  uploadedImage("c.png");
  EXPECT_TRUE(strip.countLineShown());
  EXPECT_EQ(strip.model().countLine->label, attachmentCountLabel(*english_, 2, 3));
}

TEST_F(ComposerAttachmentStripTest, taps_open_images_and_files_and_remove_buttons_take_their_tile_away) {
  const auto pending = attachments_.add("big.log", false, 10);
  const auto image = uploadedImage("shot.png");
  text_ = "see " + std::string(kPastedFile) + " now";
  auto& strip = show();
  const std::string imagePath = *attachments_.attachmentForId(image)->remotePath;

  clickTile(1);
  ASSERT_TRUE(preview());
  EXPECT_EQ(preview()->owner, kOwner);
  EXPECT_EQ(preview()->path, imagePath);
  EXPECT_TRUE(strip.tiles()[1]->tile().selected) << "the strip marks the shown image";
  clickTile(1);
  EXPECT_FALSE(preview()) << "a second tap closes it";
  EXPECT_FALSE(strip.tiles()[1]->tile().selected);

  clickTile(2);
  EXPECT_EQ(openedFiles_, std::vector<std::string>{kPastedFile});
  clickTile(0);
  EXPECT_FALSE(preview()) << "a pending tile reacts to no tap";
  EXPECT_EQ(openedFiles_.size(), 1u);

  // The text was "see <path> now". Taking out the path alone would leave two spaces, so one goes
  // with it. The new text arrives through `setText`, whose sync drops the tile.
  click(strip.tiles()[2]->removeButton());
  EXPECT_EQ(text_, "see now") << "the pasted path leaves the text with its space";
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::pending, Kind::image}));
  EXPECT_EQ(openedFiles_.size(), 1u) << "the remove button is no tap on the tile";
  click(strip.tiles()[0]->removeButton());
  EXPECT_FALSE(attachments_.contains(pending));
  // `tiles()` loses a removed tile at once, though its widget stays in the row a little longer, as
  // the wait below shows.
  ASSERT_EQ(strip.tiles().size(), 1u);
  EXPECT_EQ(strip.tiles()[0]->tile().attachmentId, image);
  // The removed tiles leave the row once their events are over.
  ASSERT_TRUE(pumpUntil([&] { return findAllWidgets<ui::ComposerAttachmentTileView>(strip).size() == 1; }));
}

TEST_F(ComposerAttachmentStripTest, a_kept_picture_offers_send_original_and_a_pasted_path_no_menu) {
  const auto image = uploadedImage("shot.png");
  text_ = "/p/.vessalink/pasted/img-77.png";
  auto& strip = show();
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::image, Kind::image}));

  clickTile(1, GDK_BUTTON_SECONDARY);
  // The condition is never true, so this just lets 200 ms pass and gives a menu the time to
  // appear.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(shownMenu(), nullptr) << "a path read from the host has no kept bytes to send";

  clickTile(0, GDK_BUTTON_SECONDARY);
  Gtk::Menu* menu = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  const auto items = menu->get_children();
  ASSERT_EQ(items.size(), 1u);
  auto* item = dynamic_cast<Gtk::MenuItem*>(items.front());
  EXPECT_EQ(item->get_label(), "Send original");
  // The second argument also closes the menu once the item has run.
  menu->activate_item(*item, true);
  // Sent again from the kept bytes: back to uploading, then failed here,
  // where the host is not connected.
  ASSERT_TRUE(pumpUntil([&] { return !attachments_.attachmentForId(image)->isUploaded(); }));
  ASSERT_TRUE(pumpOnClockUntil([&] { return attachments_.attachmentForId(image)->state == ComposerAttachmentState::failed; }));
  EXPECT_TRUE(strip.tiles()[0]->errorMark().get_visible());
  EXPECT_EQ(strip.tiles()[0]->errorMark().get_tooltip_text(), attachments_.attachmentForId(image)->error);
}

// Through the window system's path: a held press on a kept picture offers
// sending the original and its release opens nothing; a click opens the
// picture and never turns into a long press, however long after.
TEST_F(ComposerAttachmentStripTest, a_held_press_only_offers_send_original_and_a_click_only_opens_the_picture) {
  uploadedImage("shot.png");
  auto& strip = show();
  holdWidget(strip.tiles()[0]->face(), std::chrono::milliseconds(1200));
  Gtk::Menu* menu = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(preview()) << "the held press's release opened the picture";
  // The open menu grabs the pointer, so it has to be gone before the next click can reach the
  // tile.
  menu->popdown();
  ASSERT_TRUE(pumpUntil([&] { return shownMenu() == nullptr; }));

  clickTile(0);
  EXPECT_TRUE(preview());
  // This passes if the whole wait, as long as the hold above, goes by without a menu.
  EXPECT_FALSE(pumpUntil([&] { return shownMenu() != nullptr; }, std::chrono::milliseconds(1200)))
      << "a click also offered send original";
}

}  // namespace
}  // namespace vessa
