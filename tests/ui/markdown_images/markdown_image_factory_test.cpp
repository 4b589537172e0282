/*
 * Installs the image factory into a set of inline Markdown options and calls the hooks it leaves
 * there. The fixture puts a label inside a link scope in a window on a private display, and the
 * factory is given that label through a callback. One test follows a tap on an image box through
 * the ratio menu to the callback that fills `chosen`; the other changes the scope's callbacks and
 * watches whether an image line becomes a link.
 */
#include "ui/markdown_images/markdown_image_factory.h"

#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <memory>
#include <utility>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/timeline/file_path_link_scope.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa {
namespace {

// The picture is carried in the reference itself, so building a box needs neither a file nor the
// network.
constexpr const char* kTinyPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

class MarkdownImageFactoryTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // The display has to exist before the window moves to it; TearDown goes the other way and
    // destroys the window first.
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(300, 200);
    label_ = Gtk::make_managed<Gtk::Label>("body");
    // Starts with empty callbacks, so there is no path opener until a test sets one.
    scope_ = Gtk::make_managed<ui::FilePathLinkScope>(*label_, FilePathLinkCallbacks{});
    window_->add(*scope_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  void TearDown() override {
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }
  // `imageBase` is the index of the segment's first image and `imageCount` the number of images in
  // it. The callbacks capture the fixture, so the result must not outlive it.
  MarkdownInlineOptions options(int imageBase, int imageCount) {
    MarkdownInlineOptions options;
    ui::MarkdownImageFactoryInputs inputs;
    inputs.imageBase = imageBase;
    inputs.imageCount = imageCount;
    inputs.onImageRatio = [this](int index, double ratio) { chosen.emplace_back(index, ratio); };
    const AppTheme theme = AppTheme::light(0xFF4682B4);
    ui::installMarkdownImageFactory(options, [this]() -> Gtk::Widget* { return label_; }, std::move(inputs),
                                    chatMarkdownStyle(theme), theme, L10nContext{});
    return options;
  }
  // The ratio menu shown for the window, if one is.
  Gtk::Menu* shownMenu() {
    // The list belongs to GTK and must not be freed. It can hold menus that are attached but not
    // showing, hence the visibility check.
    for (GList* at = gtk_menu_get_for_attach_widget(GTK_WIDGET(window_->gobj())); at; at = at->next) {
      auto* menu = Glib::wrap(GTK_MENU(at->data));
      if (menu->get_visible()) return menu;
    }
    return nullptr;
  }

  std::vector<std::pair<int, double>> chosen;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Label* label_ = nullptr;
  ui::FilePathLinkScope* scope_ = nullptr;
};

TEST_F(MarkdownImageFactoryTest, choosing_from_the_ratio_menu_passes_the_image_index_and_ratio) {
  // The second segment's images start at 3: its second image is number 4.
  auto inlines = options(3, 2);
  // Not tapped, but it takes index 3, so the next box becomes 3 + 1 = 4 although both show the
  // same picture.
  auto first = inlines.imageBox(MarkdownImageReference{kTinyPng, std::nullopt, std::nullopt}, {});
  auto second = inlines.imageBox(MarkdownImageReference{kTinyPng, std::nullopt, std::nullopt}, {});
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(second->tap(MarkdownBoxTap{2, 2, 20, 20, 1}));
  Gtk::Menu* menu = nullptr;
  // The menu may appear after the tap returns, so events are pumped until it is found.
  ASSERT_TRUE(pumpUntil([&] { return (menu = shownMenu()) != nullptr; }));
  std::vector<std::string> labels;
  Gtk::MenuItem* whole = nullptr;
  for (auto* child : menu->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    labels.push_back(item->get_label());
    if (item->get_label() == "100%") whole = item;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"25%", "50%", "75%", "100%"}));
  ASSERT_NE(whole, nullptr);
  // Activates the item as a click would and closes the menu; "100%" should arrive as the ratio
  // 1.0.
  menu->activate_item(*whole, true);
  ASSERT_TRUE(pumpUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, (std::vector<std::pair<int, double>>{{4, 1.0}}));
}

TEST_F(MarkdownImageFactoryTest, image_lines_are_links_only_inside_a_scope_with_a_path_opener) {
  const MarkdownImageReference relative{"docs/plan.png", std::nullopt, "the plan"};
  auto inlines = options(0, 1);
  // A relative path gets no box, which leaves the text line as its way to be shown.
  EXPECT_EQ(inlines.imageBox(relative, {}), nullptr);
  auto line = inlines.imageLine(relative);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Image: the plan");
  EXPECT_FALSE(line->linked);
  FilePathLinkCallbacks callbacks;
  // Does nothing when called: that an opener is set is what makes the line a link.
  callbacks.openPath = [](const std::string&, std::optional<int>, const FilePathOpenOptions&) {};
  scope_->setCallbacks(callbacks);
  // The same options are used again, so the scope is consulted when a line is made and not once at
  // installation.
  EXPECT_TRUE(inlines.imageLine(relative)->linked);
}

}  // namespace
}  // namespace vessa
