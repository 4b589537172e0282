/*
 * Lays out a spinner and its label in a 400 by 300 window and checks their size, spacing and
 * centring, then changes the label. show() returns once the body has its full width, and the two
 * helpers turn widget positions into the body's coordinates, so the results can be held against
 * its middle at 200 and 150.
 */
#include "ui/file_preview/preview_progress_body.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>

#include "theme/app_theme.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class PreviewProgressBodyViewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    body_.reset();
    window_.reset();
  }
  void show(const std::string& label) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    const AppTheme theme = AppTheme::light(defaultThemeSeed);
    body_ = std::make_unique<ui::PreviewProgressBody>([theme] { return theme; }, label);
    window_->add(*body_);
    window_->show_all();
    // Positions mean nothing before layout, so the tests measure after the body has been given the
    // full 400 pixels.
    ASSERT_TRUE(pumpUntil([&] { return body_->label().get_mapped() && body_->get_allocated_width() == 400; }));
  }
  int centreX(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*body_, 0, 0, x, y);
    return x + widget.get_allocated_width() / 2;
  }
  int topOf(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*body_, 0, 0, x, y);
    return y;
  }

  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::PreviewProgressBody> body_;
};

TEST_F(PreviewProgressBodyViewTest, shows_a_spinner_above_its_label_in_the_middle) {
  show("Loading 40% (6.4 MB of 16 MB)");
  EXPECT_EQ(body_->label().get_text(), "Loading 40% (6.4 MB of 16 MB)");
  auto& spinner = body_->spinner();
  auto& label = body_->label();
  ASSERT_TRUE(spinner.get_mapped());
  EXPECT_EQ(spinner.get_allocated_width(), 36);
  EXPECT_EQ(spinner.get_allocated_height(), 36);
  EXPECT_EQ(topOf(label) - (topOf(spinner) + spinner.get_allocated_height()), 12);
  EXPECT_NEAR(centreX(spinner), 200, 1);
  EXPECT_NEAR(centreX(label), 200, 1);
  // Halfway between the spinner's top and the label's bottom. With a label 20 high the column is
  // 36 + 12 + 20 = 68, runs from 116 to 184 and has its middle at 150.
  const int columnMiddle = (topOf(spinner) + topOf(label) + label.get_allocated_height()) / 2;
  EXPECT_NEAR(columnMiddle, 150, 1) << "the column is centred from top to bottom too";

  body_->setLabel("Opening…");
  EXPECT_EQ(body_->label().get_text(), "Opening…");
}

}  // namespace
}  // namespace vessa
