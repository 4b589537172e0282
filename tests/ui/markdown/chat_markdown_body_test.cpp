/*
 * Checks how a markdown body splits when a code block may be shown by a widget of its own. open()
 * puts together the style, the renderer and the block builders, and shows the body inside a
 * selectable region in a window on a private display. One test supplies a builder and expects
 * painted text, widget, painted text; the other supplies none, or one that returns null, and
 * expects a single painted stretch.
 */
#include "ui/markdown/chat_markdown_body.h"

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "ui/gtk_test.h"
#include "ui/markdown/region_select_all.h"
#include "ui/markdown/selectable_body.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

// Serves both as a value for the style sheet and, passed by name, as the theme source of the
// region.
AppTheme theme() { return AppTheme::light(0xFF4682B4); }

class ChatMarkdownBodyTest : public test::RegionSelectAllTest {
 protected:
  void TearDown() override {
    // The window lives on the private display and so must go before it.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  ui::ChatMarkdownBody& open(std::string text, ui::ChatMarkdownBody::BlockViews blockViews) {
    const auto sheet = chatMarkdownStyle(theme(), std::nullopt, MarkdownDensity::chat);
    auto extensions = std::make_shared<const ChatMarkdownExtensionSet>(buildChatMarkdownExtensionSet());
    MarkdownBodyRenderOptions options;
    options.sheet = sheet;
    // Captures by value, and the extension set through a shared pointer, because the body may call
    // this after open() has returned.
    auto render = [extensions, options](std::string_view source) {
      return renderMarkdownBody(source, *extensions, options);
    };
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(420, 400);
    // Body and region are managed and go with the window, so the returned reference and both
    // pointers end when window_ is reset.
    body_ = Gtk::make_managed<ui::ChatMarkdownBody>(sharedText(std::move(text)), render, sheet,
                                                    std::move(blockViews));
    region_ = Gtk::make_managed<ui::SelectableBody>(*body_, theme);
    window_->add(*region_);
    window_->show_all();
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(pumpUntil([&] { return window_->get_mapped() && body_->get_allocated_width() > 100; }));
    return *body_;
  }

  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  ui::ChatMarkdownBody* body_ = nullptr;
  ui::SelectableBody* region_ = nullptr;
};

constexpr const char* codeBetweenParagraphs = "Before the code.\n\n```python\nprint(1)\n```\n\nAfter the code.";

TEST_F(ChatMarkdownBodyTest, a_block_with_a_view_takes_its_place_between_two_painted_stretches) {
  std::vector<std::string> built;
  ui::ChatMarkdownBody::BlockViews blockViews;
  // Logs language and text of each block it is asked for; "-" would mark a block without a
  // language.
  blockViews.builders.codeBlock = [&](const MarkdownRenderBlock& block, const ui::MarkdownBlockViewContext&) {
    built.push_back(block.language.value_or("-") + ":" + block.text.text);
    auto* label = Gtk::make_managed<Gtk::Label>("[code view]");
    label->set_selectable(true);
    return label;
  };
  auto& body = open(codeBetweenParagraphs, std::move(blockViews));
  EXPECT_EQ(built, (std::vector<std::string>{"python:print(1)"}));
  const auto painted = body.paintedViews();
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[0]->bodyLayout()->accessibleText(), "Before the code.");
  EXPECT_EQ(painted[1]->bodyLayout()->accessibleText(), "After the code.");
  // Starts at -1, so a failed translation cannot pass for a position below the top.
  int viewY = -1, afterY = -1, ignored = 0;
  auto* label = findWidget<Gtk::Label>(body);
  ASSERT_NE(label, nullptr);
  label->translate_coordinates(body, 0, 0, ignored, viewY);
  painted[1]->translate_coordinates(body, 0, 0, ignored, afterY);
  EXPECT_GT(viewY, 0);
  EXPECT_GT(afterY, viewY) << "in reading order";
  EXPECT_GT(label->get_margin_top(), 0) << "keeps the gap the block had above it";
}

TEST_F(ChatMarkdownBodyTest, without_a_view_the_block_stays_painted_in_one_stretch) {
  ui::ChatMarkdownBody::BlockViews blockViews;
  // Null from a builder declines the block, which must then be painted as if no builder were set.
  blockViews.builders.codeBlock = [](const MarkdownRenderBlock&, const ui::MarkdownBlockViewContext&) {
    return static_cast<Gtk::Widget*>(nullptr);
  };
  for (auto& views : {ui::ChatMarkdownBody::BlockViews{}, blockViews}) {
    auto& body = open(codeBetweenParagraphs, views);
    const auto painted = body.paintedViews();
    ASSERT_EQ(painted.size(), 1u);
    // The code joins its neighbours as a line of its own, without the fence or the language name.
    EXPECT_EQ(painted[0]->bodyLayout()->accessibleText(), "Before the code.\nprint(1)\nAfter the code.");
    // open() replaces display_ before window_, so the old window has to be gone before the next
    // round.
    window_.reset();
    display_.reset();
  }
}

}  // namespace
}  // namespace vessa
