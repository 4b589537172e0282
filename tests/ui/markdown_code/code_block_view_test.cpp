/*
 * Shows fenced code blocks in a window and checks their label, colours, copy button, selection,
 * lazy layout and diagram view. show() builds the view from a render block and nests it in a
 * selection region inside an overlay, so that copy messages reach the snack bar slot and expanded
 * diagrams open as overlay routes. Two tests go without it in part: one drives the diagram widget
 * directly, the other paints the code layout onto an image.
 */
#include "ui/markdown_code/code_block_view.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <cmath>
#include <fstream>

#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/markdown/code_chip_style.h"
#include "state/markdown_code/mermaid_document.h"
#include "support/clipboard_lock.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "ui/browser/html_preview_view.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/markdown_code/code_text_view.h"
#include "ui/markdown_code/mermaid_diagram.h"
#include "ui/markdown/region_select_all.h"

namespace vessa {
namespace {

MarkdownRenderBlock codeBlock(std::string code, std::optional<std::string> language) {
  MarkdownRenderBlock block;
  block.role = MarkdownBlockRole::codeBlock;
  block.language = std::move(language);
  block.text.text = std::move(code);
  return block;
}

// Searches depth first, starting with the widget itself, and gives null when nothing of the type
// is found.
template <class T>
T* findChild(Gtk::Widget& widget) {
  if (auto* found = dynamic_cast<T*>(&widget)) return found;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findChild<T>(*child)) return found;
    }
  }
  return nullptr;
}

// Code blocks in a window under the window's overlay stack, whose snack bar
// slot takes the copy confirmation, inside a selection region.
class CodeBlockViewTest : public test::RegionSelectAllTest {
 protected:
  void SetUp() override {
    RegionSelectAllTest::SetUp();
    // Line widths and the golden image depend on the fonts, so these are pinned before any view is
    // built.
    ASSERT_TRUE(test::pinTestFonts());
  }
  void TearDown() override {
    // Routes are closed while the window still exists, and the overlay, a child of the window, is
    // freed after it. A test may call this itself between cases, so a second run must find nothing
    // left to do; hence the check.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
  }

  // A height above 0 puts the block in a scroller of that height; 0 shows it at its natural size.
  ui::CodeBlockView& show(MarkdownRenderBlock block, int height = 0) {
    ui::MarkdownBlockViewContext context{theme_(), L10nContext{}, {}, MarkdownDensity::chat, std::nullopt, nullptr};
    auto* built = ui::buildCodeBlockView(block, context);
    EXPECT_NE(built, nullptr);
    view_ = dynamic_cast<ui::CodeBlockView*>(built);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(slot_, theme_, "OK");
    Gtk::Widget* content = built;
    if (height > 0) {
      auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      scroll->set_size_request(-1, height);
      scroll->add(*built);
      content = scroll;
    }
    region_ = Gtk::make_managed<ui::SelectionChipRegion>(*content, theme_);
    overlay_->add(*region_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 200);
    window_->add(*overlay_);
    window_->show_all();
    // GTK reports a width of 1 for a widget that has not been allocated yet, so only a larger
    // value proves a layout.
    pumpUntil([&] { return view_->get_mapped() && view_->get_allocated_width() > 1; });
    return *view_;
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(defaultThemeSeed); };
  SnackBarSlot slot_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  ui::SelectionChipRegion* region_ = nullptr;
  ui::CodeBlockView* view_ = nullptr;
};

TEST_F(CodeBlockViewTest, a_python_block_shows_its_language_and_copies_its_code) {
  const test::ClipboardLock clipboardLock;
  // The code ends in three line feeds, all of which are dropped, leaving two lines.
  auto& view = show(codeBlock("print('hi')\nx = 1\n\n\n", "python"));
  ASSERT_NE(view.languageLabel(), nullptr);
  EXPECT_EQ(view.languageLabel()->get_text(), "python");
  EXPECT_EQ(view.copyButton().get_tooltip_text(), "Copy code");
  EXPECT_EQ(view.expandButton(), nullptr);
  EXPECT_TRUE(view.highlighted());
  // Trailing blank lines are neither shown nor copied.
  EXPECT_EQ(view.code(), "print('hi')\nx = 1");
  EXPECT_EQ(view.codeText()->codeLayout().lineCount(), 2u);

  view.copyButton().clicked();
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(clipboard->wait_for_text(), "print('hi')\nx = 1");
  ASSERT_TRUE(slot_.current());
  // The message is a single line, so the line feed in the code appears as a space.
  EXPECT_EQ(slot_.current()->message, "Copied \"print('hi') x = 1\"");
}

TEST_F(CodeBlockViewTest, blocks_show_a_label_and_colours_only_where_they_apply) {
  struct Case {
    std::string name;
    std::string code;
    std::optional<std::string> language;
    bool label;
    bool highlighted;
  };
  // The label needs only a language name, while colours also need a known language and lines that
  // are not too long: 30720 units are still coloured, 30721 are not.
  const Case cases[] = {
      {"no info string", "make all", std::nullopt, false, false},
      {"an unknown language", "x := 1", "pascal-ish", true, false},
      {"an alias", "key: 1", "yml", true, true},
      {"a line of 30721 units", std::string(30721, 'x'), "python", true, false},
      {"a line of 30720 units", std::string(30720, 'x'), "python", true, true},
  };
  for (const auto& c : cases) {
    auto& view = show(codeBlock(c.code, c.language));
    EXPECT_EQ(view.languageLabel() != nullptr, c.label) << c.name;
    EXPECT_EQ(view.highlighted(), c.highlighted) << c.name;
    EXPECT_EQ(view.copyButton().get_tooltip_text(), "Copy code") << c.name;
    // Takes down this case's window before show() replaces the overlay that the window holds.
    TearDown();
  }
}

TEST_F(CodeBlockViewTest, the_region_selects_and_copies_the_code) {
  auto& view = show(codeBlock("fn main() {\n    run();\n}", "rust"));
  ASSERT_TRUE(selectAll(region_));
  EXPECT_EQ(view.codeText()->selectedPlainText(), "fn main() {\n    run();\n}");
  EXPECT_EQ(region_->selectedText(), "fn main() {\n    run();\n}");
}

TEST_F(CodeBlockViewTest, a_block_of_100000_lines_paints_only_the_rows_on_screen) {
  std::string code;
  for (int i = 0; i < 100000; ++i) code += "value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ")\n";
  auto& view = show(codeBlock(code, "python"), 300);
  // Python is coloured elsewhere, so it is the size of this block that turns colours off.
  EXPECT_FALSE(view.highlighted());
  auto* text = view.codeText();
  ASSERT_NE(text, nullptr);
  // The last line feed adds no empty line, so the count is 100000 and not 100001.
  EXPECT_EQ(text->codeLayout().lineCount(), 100000u);
  // The widget takes the height of all its lines, over a million pixels, so the scroller knows the
  // full extent even though few rows are laid out.
  EXPECT_GT(text->get_allocated_height(), 100000 * 10);
  ASSERT_TRUE(pumpUntil([&] { return text->codeLayout().laidOutLines() > 0; }));
  // At more than 10 pixels a row, a 300 pixel viewport shows fewer than 30 rows, so 60 leaves room
  // for some laid out beyond its edges.
  EXPECT_LT(text->codeLayout().laidOutLines(), 60u);
}

TEST_F(CodeBlockViewTest, a_diagram_block_shows_its_source_and_opens_the_escaped_document) {
  test::TempDir assets;
  std::filesystem::create_directories(assets / "webview/mermaid");
  std::ofstream(assets / std::string(mermaidRuntimeAsset)) << "window.mermaid = {initialize() {}, run() {}};";
  test::ScopedEnvironment environment;
  // Set before the block is built, as the expanded page takes the runtime script from this
  // directory.
  environment.set("VESSA_ASSETS_DIR", assets.path().string());

  const std::string source = "graph TD\n  A</pre><script>alert(1)</script> --> B";
  // The language is recognised in spite of the spaces around it and the capital letter.
  auto& view = show(codeBlock(source, " Mermaid "));
  ASSERT_NE(view.expandButton(), nullptr);
  EXPECT_EQ(view.expandButton()->get_tooltip_text(), "Expand diagram");
  // A diagram block has no code view of its own; its source is shown by the diagram's fallback.
  EXPECT_EQ(view.codeText(), nullptr);
  ASSERT_NE(view.diagram(), nullptr);
  EXPECT_TRUE(view.diagram()->fallback());
  ASSERT_NE(view.diagram()->sourceText(), nullptr);
  EXPECT_EQ(view.diagram()->sourceText()->codeLayout().code().text, source);
  // The expand button stands left of the copy button.
  EXPECT_LT(view.expandButton()->get_allocation().get_x(), view.copyButton().get_allocation().get_x());

  view.expandButton()->clicked();
  // The route is waited for, because the click may return before the panel is open.
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  auto* preview = findChild<ui::HtmlPreviewView>(*overlay_->topPanel());
  ASSERT_NE(preview, nullptr);
  const auto& page = preview->document();
  // The source must arrive as text: a raw \"</pre>\" would end the element early and let the
  // script tag after it run.
  EXPECT_NE(page.find("A&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt; --&gt; B</pre>"), std::string::npos);
  // The runtime, unlike the source, is put in unescaped, since it has to work as a script.
  EXPECT_NE(page.find("<script>window.mermaid = {initialize() {}, run() {}};</script>"), std::string::npos);
  auto buffer = preview->textView().get_buffer();
  EXPECT_EQ(buffer->get_text(), page);
  EXPECT_FALSE(preview->textView().get_editable());
}

TEST_F(CodeBlockViewTest, switching_the_theme_reloads_the_diagram) {
  ui::MermaidDiagram diagram("graph LR\nA-->B", markdownCodeFont(), false, [] {});
  EXPECT_EQ(diagram.loads(), 1);
  // Same source and same theme, so the load count stays at 1. Below, only the dark flag differs,
  // and that alone causes the second load.
  diagram.update("graph LR\nA-->B", false);
  EXPECT_EQ(diagram.loads(), 1);
  diagram.update("graph LR\nA-->B", true);
  EXPECT_EQ(diagram.loads(), 2);
  EXPECT_TRUE(diagram.dark());
  EXPECT_TRUE(diagram.fallback());
}

TEST_F(CodeBlockViewTest, a_highlighted_block_paints_as_its_golden) {
  auto& view = show(codeBlock("def greet(name):\n    # say hello\n    return f\"Hello, {name}!\" * 2", "python"));
  ASSERT_TRUE(view.highlighted());
  auto& layout = view.codeText()->codeLayout();
  const double padding = 8;
  // Adds 8 pixels of padding on both sides and rounds up, so a fraction of a pixel at the edge is
  // not cut off.
  const int width = static_cast<int>(std::ceil(layout.width() + 2 * padding));
  const int height = static_cast<int>(std::ceil(layout.height() + 2 * padding));
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/markdown_code/goldens/code_block_python.png", width, height,
                                  [&](cairo_t* cr) {
                                    setSourceArgb(cr, chatCodeBackground(theme_().colorScheme));
                                    roundedRectangle(cr, KitRect{0, 0, double(width), double(height)}, 6);
                                    cairo_fill(cr);
                                    cairo_translate(cr, padding, padding);
                                    CodeBlockLayout::PaintOptions options;
                                    // Extends the painted range to the full height, so that every
                                    // line is in the image.
                                    options.bottom = layout.height();
                                    // Bytes 4 to 9 are \"greet\", so the golden also covers how a
                                    // selection is painted.
                                    options.selection = CodeSelection{4, 9};
                                    layout.paint(cr, options);
                                  }));
}

}  // namespace
}  // namespace vessa
