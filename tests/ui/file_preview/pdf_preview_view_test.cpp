/*
 * Opens PDF bytes in a GTK window and checks what reaches the screen: the first page in its own
 * colours, or a fallback card when the bytes can't be read. show() builds the window and the view,
 * and the tests then pump the main loop until the view reports that it has opened, drawn or
 * failed. Colours are read back through pixelAt(), and the two callbacks handed to the view just
 * count their calls in copies_ and downloads_.
 */
#include "ui/file_preview/pdf_preview_view.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "theme/app_theme.h"
#include "pdf_test_document.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"

namespace vessa {
namespace {

class PdfPagesViewTest : public test::GtkTest {
 protected:
  // The view goes first, while the window that holds it still exists. Its callbacks capture the
  // fixture, so it must not outlive the test.
  void TearDown() override {
    pages_.reset();
    window_.reset();
  }
  void show(std::shared_ptr<const Bytes> bytes) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(500, 700);
    // The theme is copied into the callback, so the view can still ask for it after show() has
    // returned.
    const AppTheme theme = AppTheme::light(defaultThemeSeed);
    pages_ = std::make_unique<ui::PdfPagesView>([theme] { return theme; }, L10nContext(), std::move(bytes),
                                                [this] { ++copies_; }, [this] { ++downloads_; });
    window_->add(*pages_);
    window_->show_all();
  }
  // The window's pixel as it paints now, drawn into an image of its own: on
  // a shared display another test's window may lie over this one.
  std::optional<std::array<int, 3>> pixelAt(int x, int y) {
    const int width = window_->get_allocated_width(), height = window_->get_allocated_height();
    // A point outside the window yields no colour instead of a read past the image. Callers that
    // poll take that as not ready yet.
    if (x >= width || y >= height) return std::nullopt;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    gtk_widget_draw(GTK_WIDGET(window_->gobj()), Cairo::Context::create(surface)->cobj());
    // Cairo asks for a flush before its pixel memory is read directly.
    surface->flush();
    // The stride counts bytes and may exceed width * 4, so the row is found in bytes first and
    // then indexed as 32-bit pixels.
    const auto* row = surface->get_data() + static_cast<std::ptrdiff_t>(y) * surface->get_stride();
    const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
    // RGB24 keeps a pixel in a native 32-bit word with red in bits 16 to 23: 0x00ff0000 becomes
    // {255, 0, 0}.
    return std::array<int, 3>{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                              static_cast<int>(pixel & 0xff)};
  }

  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::PdfPagesView> pages_;
  int copies_ = 0;
  int downloads_ = 0;
};

TEST_F(PdfPagesViewTest, the_first_page_is_drawn_fitted_to_the_width_with_its_colours) {
  show(test::threePagePdf());
  ASSERT_TRUE(pumpUntil([&] { return pages_->renderer() != nullptr; })) << "the document did not open";
  EXPECT_EQ(pages_->renderer()->pages().size(), 3u);
  ASSERT_TRUE(pumpUntil([&] { return pages_->drawnPages() >= 1; })) << "no page was drawn";
  // Page 1 spans the width less its margins; its top half is red, its
  // bottom half white, and the margin beside it is the surface colour.
  EXPECT_TRUE(pumpUntil([&] {
    // Stretched over all 500 pixels, a 420 by 595 page would be about 708 tall with its red ending
    // near 354, so y = 100 and y = 500 fall on either side of the edge. Both page colours have a
    // red value near 255, so a margin below 240 can be neither of them.
    const auto red = pixelAt(250, 100), white = pixelAt(250, 500), margin = pixelAt(3, 100);
    return red && white && margin && (*red)[0] > 240 && (*red)[1] < 20 && (*red)[2] < 20 && (*white)[0] > 240 &&
           (*white)[1] > 240 && (*white)[2] > 240 && (*margin)[0] < 240;
  })) << "page 1 is not painted where it stands";
}

TEST_F(PdfPagesViewTest, bytes_that_are_no_pdf_show_the_card_with_download_and_copy_path) {
  show(std::make_shared<const Bytes>(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'}));
  ASSERT_TRUE(pumpUntil([&] { return pages_->failed(); }));
  ui::PreviewFallbackCard* card = nullptr;
  // The card may arrive later than the failed state, so this waits until it is the first child and
  // is mapped. The empty check keeps front() off an empty list.
  ASSERT_TRUE(pumpUntil([&] {
    card = dynamic_cast<ui::PreviewFallbackCard*>(pages_->get_children().empty() ? nullptr
                                                                                  : pages_->get_children().front());
    return card != nullptr && card->get_mapped();
  }));
  EXPECT_EQ(card->message(), "Couldn't open this PDF. Download it instead.");
  ASSERT_EQ(card->buttons().size(), 2u);
  EXPECT_EQ(card->buttons()[0]->paintState().label, "Download");
  EXPECT_EQ(card->buttons()[0]->paintState().style, ActionStyle::primary) << "Download is filled";
  EXPECT_EQ(card->buttons()[1]->paintState().label, "Copy path");
  EXPECT_EQ(card->buttons()[1]->paintState().style, ActionStyle::normal) << "Copy path is outlined";
  // clicked() emits the signal directly, without a pointer event. One count on either side shows
  // that the two buttons are not wired to the same callback.
  card->buttons()[0]->clicked();
  card->buttons()[1]->clicked();
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(copies_, 1);
}

}  // namespace
}  // namespace vessa
