/*
 * Scrolls a growing log inside the text shell and checks when the shell asks for more bytes and
 * which status rows it shows. show() hands the shell a code view as its scroller and a callback
 * that records requests in asked_; update() then feeds it later states. A recorded number is the
 * total wanted, not the amount to add, so it is the held bytes plus a step.
 */
#include "ui/file_preview/progressive_text_shell.h"

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "theme/app_theme.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"

namespace vessa {
namespace {

// A growing text of `loaded` bytes out of `size`, as the shell sees it.
std::shared_ptr<const ProgressivePreview> growing(std::int64_t loaded, std::int64_t size) {
  // Lines of 18 bytes are added until there are enough, then cut to the exact count: for 65536
  // that is 3641 lines, or 65538 bytes, less two. The text is plain ASCII, so the cut can't split
  // a character.
  std::string text;
  while (static_cast<std::int64_t>(text.size()) < loaded) text += "a line of the log\n";
  text.resize(static_cast<std::size_t>(loaded));
  FilePreview preview{.kind = FilePreviewKind::text, .mime = "text/plain", .size = size, .truncated = true,
                      .text = text, .textBytes = text};
  return std::make_shared<const ProgressivePreview>(ProgressivePreview::initial("build.log", std::move(preview)));
}

class ProgressiveTextShellTest : public test::GtkTest {
 protected:
  void TearDown() override {
    shell_.reset();
    window_.reset();
  }
  void show(std::shared_ptr<const ProgressivePreview> value) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    const AppTheme theme = AppTheme::light(defaultThemeSeed);
    // The code view is managed, so its container frees it and scroller_ merely points at it. Its
    // text is copied out of value here, before value is moved into update().
    auto* code = Gtk::make_managed<ui::CodeTextPreview>([theme] { return theme; },
                                                        ui::CodeTextInputs{.text = *value->preview.text});
    scroller_ = code;
    shell_ = std::make_unique<ui::ProgressiveTextShell>(
        [theme] { return theme; }, L10nContext(), *scroller_,
        [this](std::int64_t bytes) { asked_.push_back(bytes); }, true, [code] { return code->contentHeight(); });
    shell_->update(std::move(value));
    window_->add(*shell_);
    window_->show_all();
    // Waits until the content is taller than the 300-pixel window. Before that there is nothing to
    // scroll, and top and bottom would be the same place.
    ASSERT_TRUE(pumpUntil([&] { return scroller_->get_vadjustment()->get_upper() > 300; }));
  }
  void scrollTo(double fraction) {
    auto adjustment = scroller_->get_vadjustment();
    // The value runs from 0 to upper less one page: with an upper of 1000 and a page of 300, a
    // fraction of 0.5 gives 350 and 1 gives the very bottom.
    adjustment->set_value((adjustment->get_upper() - adjustment->get_page_size()) * fraction);
    // Never true, so the loop runs for 100 ms and the shell can react to the scroll.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  std::unique_ptr<Gtk::Window> window_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  std::unique_ptr<ui::ProgressiveTextShell> shell_;
  std::vector<std::int64_t> asked_;
};

TEST_F(ProgressiveTextShellTest, near_the_end_the_gate_asks_for_512_kib_more_and_never_while_it_should_not) {
  // The file is 1048576 bytes, so the first request, 65536 + 524288 = 589824, stays below its end.
  show(growing(65536, 1 << 20));
  scrollTo(0);
  EXPECT_TRUE(asked_.empty()) << "far from the end nothing is asked";
  scrollTo(1);
  ASSERT_EQ(asked_, (std::vector<std::int64_t>{65536 + 524288}));

  // The same step is not asked twice, its answer being on the way.
  scrollTo(0.5);
  // Moving away and back is needed, as an adjustment set to the value it already has sends no
  // signal.
  scrollTo(1);
  EXPECT_EQ(asked_.size(), 1u);

  // 131072 of 1048576 bytes leaves more to fetch, so in the first three cases the one field that
  // is changed has to keep the gate shut.
  const auto base = growing(131072, 1 << 20);
  struct Case {
    const char* what;
    ProgressivePreview value;
  };
  const std::vector<Case> cases{
      {"loading", base->copyWith({.loadingMore = true})},
      {"capped", base->copyWith({.capped = true})},
      {"failed", base->copyWith({.loadError = std::make_exception_ptr(StateError("chunk"))})},
      {"complete", ProgressivePreview::initial("build.log", FilePreview{.kind = FilePreviewKind::text,
                                                                         .mime = "text/plain",
                                                                         .size = 65536,
                                                                         .text = *base->preview.text,
                                                                         .textBytes = *base->preview.text})},
  };
  for (const auto& c : cases) {
    // Drops the request from the first part of the test, and keeps a failure in one case from
    // spilling into the next.
    asked_.clear();
    shell_->update(std::make_shared<const ProgressivePreview>(c.value));
    scrollTo(0);
    scrollTo(1);
    EXPECT_TRUE(asked_.empty()) << c.what;
  }
}

TEST_F(ProgressiveTextShellTest, the_rows_say_what_is_going_on_and_a_failed_step_retries_256_kib_more) {
  show(growing(65536, 40 << 20));
  EXPECT_FALSE(shell_->showsBanner());
  EXPECT_FALSE(shell_->showsLoadingMore());
  EXPECT_FALSE(shell_->showsLoadError());
  // The updates below are copied from this value and not from one another, so loading, capped and
  // failed are tried one at a time.
  const auto base = growing(65536, 40 << 20);
  shell_->update(std::make_shared<const ProgressivePreview>(base->copyWith({.loadingMore = true})));
  EXPECT_TRUE(shell_->showsLoadingMore());
  shell_->update(std::make_shared<const ProgressivePreview>(base->copyWith({.capped = true})));
  EXPECT_TRUE(shell_->showsBanner());
  EXPECT_EQ(shell_->bannerText(), "Showing first 64 KB — download for the full file");
  shell_->update(
      std::make_shared<const ProgressivePreview>(base->copyWith({.loadError = std::make_exception_ptr(StateError("x"))})));
  EXPECT_TRUE(shell_->showsLoadError());
  // From here on the list holds what the retry button asks for: 65536 + 262144 = 327680, a smaller
  // step than the one taken by scrolling.
  asked_.clear();
  shell_->retry().clicked();
  EXPECT_EQ(asked_, (std::vector<std::int64_t>{65536 + 262144}));
}

}  // namespace
}  // namespace vessa
