#include "ui/files/swipeable_image_gallery.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// A page that shows its picture only once told to, as a page reading its
// file does.
class LatePicturePage : public Gtk::Box, public ui::GalleryPage {
 public:
  explicit LatePicturePage(std::function<AppTheme()> theme) : picture_(std::move(theme), 1, 1) {}
  void reveal(std::shared_ptr<const DecodedMarkdownImage> image) {
    picture_.setImage(std::move(image));
    pack_start(picture_, Gtk::PACK_EXPAND_WIDGET);
    picture_.show();
    revealed_ = true;
  }
  ui::PanZoomImage* zoomablePicture() override { return revealed_ ? &picture_ : nullptr; }

 private:
  ui::PanZoomImage picture_;
  bool revealed_ = false;
};

// Pages of pictures drawn in memory, in a window of their own.
class SwipeableImageGalleryTest : public test::GtkTest {
 protected:
  void TearDown() override { window_.reset(); }

  static std::shared_ptr<const DecodedMarkdownImage> picture(int width, int height) {
    std::shared_ptr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                             cairo_surface_destroy);
    return std::make_shared<const DecodedMarkdownImage>(
        DecodedMarkdownImage{surface, static_cast<double>(width), static_cast<double>(height)});
  }

  ui::SwipeableImageGallery& show(std::size_t pages, std::size_t initial,
                                  std::function<Gtk::Widget*(std::size_t)> builder = nullptr) {
    ui::SwipeableImageGalleryInputs inputs;
    inputs.pageCount = pages;
    inputs.initialPage = initial;
    inputs.minScale = 0.5;
    inputs.maxScale = 4;
    inputs.onPageChanged = [this](std::size_t page) { changes_.push_back(page); };
    inputs.pageBuilder = [this, builder](std::size_t index) -> Gtk::Widget* {
      ++built_;
      if (builder) return builder(index);
      auto* page = Gtk::make_managed<ui::PanZoomImage>(theme_, 1, 1);
      page->setImage(picture(200 + static_cast<int>(index), 100));
      return page;
    };
    gallery_ = Gtk::make_managed<ui::SwipeableImageGallery>(std::move(inputs));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    window_->add(*gallery_);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return gallery_->currentView() && gallery_->currentView()->get_mapped(); }));
    if (auto* shown = gallery_->currentPage()) shown->grab_focus();
    else gallery_->grab_focus();
    return *gallery_;
  }

  // A press, moves and a release on the shown page, whose window the
  // pointer finds there.
  void drag(double fromX, double toX, double y = 150) {
    GdkWindow* window = gallery_->currentPage()->get_window()->gobj();
    sendPointer(window, GDK_BUTTON_PRESS, fromX, y, 1000);
    for (int step = 1; step <= 4; ++step) {
      sendPointer(window, GDK_MOTION_NOTIFY, fromX + (toX - fromX) * step / 4, y, 1000 + step * 10);
    }
    sendPointer(window, GDK_BUTTON_RELEASE, toX, y, 1100);
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(defaultThemeSeed); };
  std::unique_ptr<Gtk::Window> window_;
  ui::SwipeableImageGallery* gallery_ = nullptr;
  std::vector<std::size_t> changes_;
  int built_ = 0;
};

TEST_F(SwipeableImageGalleryTest, opens_at_the_initial_page_and_builds_pages_as_they_are_shown) {
  auto& gallery = show(3, 7);
  EXPECT_EQ(gallery.page(), 2u) << "clamped to the last page";
  EXPECT_EQ(built_, 1);
  EXPECT_TRUE(changes_.empty());
  // The gallery's limits replace what the builder gave the page.
  EXPECT_DOUBLE_EQ(gallery.currentPage()->model().minScale(), 0.5);
  EXPECT_DOUBLE_EQ(gallery.currentPage()->model().maxScale(), 4);
}

TEST_F(SwipeableImageGalleryTest, left_and_right_keys_turn_pages_up_to_the_ends) {
  auto& gallery = show(3, 0);
  sendKey(*window_, GDK_KEY_Left);
  EXPECT_EQ(gallery.page(), 0u);
  sendKey(*window_, GDK_KEY_Right);
  sendKey(*window_, GDK_KEY_Right);
  sendKey(*window_, GDK_KEY_Right);
  EXPECT_EQ(gallery.page(), 2u);
  sendKey(*window_, GDK_KEY_Left);
  EXPECT_EQ(gallery.page(), 1u);
  EXPECT_EQ(changes_, (std::vector<std::size_t>{1, 2, 1}));
  EXPECT_EQ(built_, 3) << "a page shown again is kept, not built again";
  EXPECT_TRUE(gallery.currentPage()->has_focus()) << "the zoom keys go on working on the new page";
}

TEST_F(SwipeableImageGalleryTest, a_drag_turns_the_page_unless_the_picture_is_zoomed_in) {
  auto& gallery = show(3, 1);
  drag(300, 100);
  ASSERT_TRUE(pumpUntil([&] { return gallery.page() == 2u; }));
  drag(100, 150);
  EXPECT_EQ(gallery.page(), 2u) << "a short drag stays";
  drag(100, 300);
  ASSERT_TRUE(pumpUntil([&] { return gallery.page() == 1u; }));

  // Zoomed in, the same drag moves the picture instead.
  auto* page = gallery.currentPage();
  page->zoomBy(3, 200, 150);
  const double before = page->model().panX();
  drag(300, 100);
  EXPECT_EQ(gallery.page(), 1u);
  EXPECT_LT(page->model().panX(), before);
}

TEST_F(SwipeableImageGalleryTest, a_page_barely_zoomed_in_still_turns_and_one_zoomed_further_pans) {
  const struct {
    const char* name;
    double zoom;
    std::size_t page;
  } cases[] = {
      {"fitted", 1, 2},
      {"a pinch just short of two percent", 1.015, 2},
      {"just past it", 1.03, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& gallery = show(3, 1);
    gallery.currentPage()->zoomBy(c.zoom, 200, 150);
    drag(300, 100);
    pumpUntil([&] { return gallery.page() == c.page; });
    EXPECT_EQ(gallery.page(), c.page);
    window_.reset();
  }
}

TEST_F(SwipeableImageGalleryTest, a_page_left_behind_is_zoomed_back_out) {
  auto& gallery = show(3, 0);
  auto* first = gallery.currentPage();
  first->zoomBy(3, 300, 200);
  first->panBy(-40, -40);
  sendKey(*window_, GDK_KEY_Right);
  ASSERT_EQ(gallery.page(), 1u);
  EXPECT_DOUBLE_EQ(first->model().scale(), 1) << "left by a key";
  EXPECT_DOUBLE_EQ(first->model().panX(), 0);

  auto* second = gallery.currentPage();
  second->zoomBy(2, 200, 150);
  gallery.showPage(0);
  EXPECT_DOUBLE_EQ(second->model().scale(), 1) << "left by a jump";
  EXPECT_EQ(changes_, (std::vector<std::size_t>{1, 0}));
  EXPECT_DOUBLE_EQ(gallery.currentPage()->model().scale(), 1) << "coming back shows it fitted";
}

TEST_F(SwipeableImageGalleryTest, a_jump_past_the_end_shows_the_last_page) {
  auto& gallery = show(4, 0);
  gallery.showPage(9);
  EXPECT_EQ(gallery.page(), 3u);
  EXPECT_EQ(changes_, (std::vector<std::size_t>{3}));
  gallery.showPage(3);
  EXPECT_EQ(changes_, (std::vector<std::size_t>{3})) << "the page shown already is not announced again";
}

TEST_F(SwipeableImageGalleryTest, pages_of_any_view_turn_and_a_page_zooms_the_picture_it_shows_later) {
  LatePicturePage* late = nullptr;
  auto& gallery = show(3, 0, [&](std::size_t index) -> Gtk::Widget* {
    if (index == 1) return Gtk::make_managed<Gtk::Label>("a card");
    if (index == 2) return late = Gtk::make_managed<LatePicturePage>(theme_);
    auto* page = Gtk::make_managed<ui::PanZoomImage>(theme_, 1, 1);
    page->setImage(picture(200, 100));
    return page;
  });
  sendKey(*window_, GDK_KEY_Right);
  ASSERT_EQ(gallery.page(), 1u);
  EXPECT_EQ(gallery.currentPage(), nullptr) << "a card has nothing to zoom";
  EXPECT_NE(dynamic_cast<Gtk::Label*>(gallery.currentView()), nullptr);
  EXPECT_TRUE(gallery.has_focus()) << "the keys still reach the gallery";

  sendKey(*window_, GDK_KEY_Right);
  ASSERT_EQ(gallery.page(), 2u);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(gallery.currentPage(), nullptr) << "nothing to zoom before its picture";
  late->reveal(picture(300, 200));
  auto* shown = gallery.currentPage();
  ASSERT_EQ(shown, late->zoomablePicture());
  EXPECT_DOUBLE_EQ(shown->model().minScale(), 0.5);
  EXPECT_DOUBLE_EQ(shown->model().maxScale(), 4);
  EXPECT_FALSE(shown->dragPans()) << "the gallery takes the drags";
  ASSERT_TRUE(pumpUntil([&] { return shown->get_mapped(); }));

  sendKey(*window_, GDK_KEY_plus);
  EXPECT_GT(shown->model().scale(), 1) << "the zoom keys reach a picture that came after the focus";
  sendKey(*window_, GDK_KEY_Left);
  EXPECT_EQ(gallery.page(), 1u);
  EXPECT_DOUBLE_EQ(shown->model().scale(), 1);
  EXPECT_EQ(changes_, (std::vector<std::size_t>{1, 2, 1}));
}

}  // namespace
}  // namespace vessa
