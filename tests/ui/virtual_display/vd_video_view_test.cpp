#include "ui/virtual_display/vd_video_view.h"

#include <cairo.h>
#include <gtkmm/window.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/texture_registry.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

using Bgrx = std::array<std::uint8_t, 4>;
constexpr Bgrx kRed{0, 0, 255, 0};
constexpr Bgrx kBlue{255, 0, 0, 0};
constexpr Bgrx kGreen{0, 255, 0, 0};

// A frame 4 wide and 2 high: its left half `left`, its right half `right`.
std::vector<std::uint8_t> halves(Bgrx left, Bgrx right) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const auto& pixel = x < 2 ? left : right;
      rows.insert(rows.end(), pixel.begin(), pixel.end());
    }
  }
  return rows;
}

// The view painted as GTK paints it, onto a transparent surface.
struct Painted {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr, &cairo_surface_destroy};
  // Red, green, blue and alpha at a point.
  std::array<int, 4> at(int x, int y) const {
    cairo_surface_flush(surface.get());
    const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
    const auto* pixel = row + 4 * x;
    return {pixel[2], pixel[1], pixel[0], pixel[3]};
  }
};

class VdVideoViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    texture_ = std::make_shared<engine::PixelBufferTexture>();
    id_ = *textures_.registerTexture(texture_);
  }
  void TearDown() override {
    window_.reset();
    GtkTest::TearDown();
  }
  void show(int width, int height) {
    window_ = std::make_unique<Gtk::Window>();
    view_ = Gtk::make_managed<ui::VdVideoView>(textures_, id_);
    view_->set_size_request(width, height);
    window_->add(*view_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return view_->get_allocated_width() == width && view_->get_mapped(); }));
  }
  void deliver(Bgrx left, Bgrx right) {
    const auto rows = halves(left, right);
    texture_->store(4, 2, rows.data(), 16);
    textures_.markFrameAvailable(id_);
  }
  Painted paint() {
    Painted painted;
    const int width = view_->get_allocated_width();
    const int height = view_->get_allocated_height();
    painted.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    auto* cr = cairo_create(painted.surface.get());
    gtk_widget_draw(GTK_WIDGET(view_->gobj()), cr);
    cairo_destroy(cr);
    return painted;
  }

  engine::TextureRegistry textures_;
  std::shared_ptr<engine::PixelBufferTexture> texture_;
  std::int64_t id_ = 0;
  std::unique_ptr<Gtk::Window> window_;
  ui::VdVideoView* view_ = nullptr;
};

TEST_F(VdVideoViewTest, each_marked_frame_is_painted_letterboxed_and_nothing_outside_it) {
  show(200, 200);
  EXPECT_EQ(paint().at(100, 100)[3], 0) << "nothing before the first frame";

  deliver(kRed, kBlue);
  ASSERT_TRUE(pumpUntil([&] { return view_->frameSize().has_value(); }));
  struct Point {
    const char* where;
    int x, y;
    std::array<int, 4> rgba;
  };
  // A 2:1 frame in a square view: 200 wide, 100 high, 50 from the top.
  const Point points[] = {
      {"left half", 50, 100, {255, 0, 0, 255}},
      {"right half", 150, 100, {0, 0, 255, 255}},
      {"just inside the top", 50, 52, {255, 0, 0, 255}},
      {"bar above", 100, 40, {0, 0, 0, 0}},
      {"bar below", 100, 160, {0, 0, 0, 0}},
  };
  const auto painted = paint();
  for (const auto& point : points) {
    SCOPED_TRACE(point.where);
    EXPECT_EQ(painted.at(point.x, point.y), point.rgba);
  }

  deliver(kGreen, kGreen);
  EXPECT_TRUE(pumpUntil([&] { return paint().at(150, 100) == std::array<int, 4>{0, 255, 0, 255}; }))
      << "the next mark repaints with the new frame";
}

TEST_F(VdVideoViewTest, a_frame_marked_before_the_view_exists_shows_at_once_and_a_gone_texture_keeps_the_last_one) {
  deliver(kBlue, kRed);
  runUntilIdle();
  show(200, 400);
  // A 2:1 frame in a tall view: 200 wide, 100 high, 150 from the top.
  EXPECT_EQ(paint().at(50, 200), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(paint().at(50, 140)[3], 0);

  ASSERT_TRUE(textures_.unregisterTexture(id_));
  texture_.reset();
  view_->queue_draw();
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(paint().at(150, 200), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace vessa
