/*
 * Takes a markup preview through its states (whole, loading, capped, failed) and checks which part
 * it shows and how often it asks for the full load. page() describes a file by the bytes held so
 * far, show() puts a body for it in a window, and update() hands that body later values. The
 * request waits for a frame, so the tests paint frames before they expect loadFullyCalls_ to rise.
 */
#include "ui/file_preview/progressive_markup_body.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "core/base/errors.h"
#include "theme/app_theme.h"
#include "ui/browser/html_preview_view.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/preview_progress_body.h"
#include "ui/file_preview/truncated_banner.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

const std::string kPage = "<html><body><h1>Release notes</h1></body></html>";

// An HTML file of `size` bytes of which `loaded` are held.
ProgressivePreview page(std::int64_t loaded, std::int64_t size) {
  ProgressivePreview value;
  // The text is the whole kPage whatever the counts say; loaded and size just steer the state and
  // the numbers shown. With 32768 of 65536 the value is truncated and incomplete, and with equal
  // counts it is neither.
  value.preview = {.kind = FilePreviewKind::html, .mime = "text/html", .size = size, .truncated = loaded < size,
                   .text = kPage};
  value.loadedBytes = loaded;
  value.complete = loaded >= size;
  return value;
}

std::string bufferText(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

class ProgressiveMarkupBodyViewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    body_.reset();
    window_.reset();
  }
  // The table test calls this once per case, so each case gets a new window and body.
  // loadFullyCalls_ is not reset here and carries over between calls.
  void show(const ProgressivePreview& value) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(500, 300);
    const AppTheme theme = AppTheme::light(defaultThemeSeed);
    body_ = std::make_unique<ui::ProgressiveMarkupBody>([theme] { return theme; }, L10nContext(),
                                                        std::make_shared<const ProgressivePreview>(value),
                                                        [this] { ++loadFullyCalls_; });
    window_->add(*body_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return body_->get_allocated_width() == 500; }));
  }
  // Gives a request that is waiting for a frame the chance to run.
  void paintAFewFrames() { ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); })); }

  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::ProgressiveMarkupBody> body_;
  int loadFullyCalls_ = 0;
};

TEST_F(ProgressiveMarkupBodyViewTest, each_state_of_the_file_shows_its_own_part) {
  // Wraps the error without throwing it. Its text, "chunk", is absent from the message expected
  // below, so the user is shown a general sentence instead.
  const auto failure = std::make_exception_ptr(StateError("chunk"));
  // Progress is loaded over size, with 1024 bytes to the KB: 32768 of 65536 reads as 50% and 32 KB
  // of 64 KB. The capped and failed cases start from the same half-held file, so they also show
  // that those marks win over plain loading.
  const struct {
    const char* name;
    ProgressivePreview value;
    MarkupBodyState state;
    std::string text;
  } cases[] = {
      {"whole: the document", page(65536, 65536), MarkupBodyState::html, kPage},
      {"partly held: the progress", page(32768, 65536), MarkupBodyState::loading, "Loading 50% (32 KB of 64 KB)"},
      {"capped: the banner over the text so far", page(32768, 65536).copyWith({.capped = true}),
       MarkupBodyState::capped, "Showing first 32 KB — download for the full file"},
      {"failed: the error", page(32768, 65536).copyWith({.loadError = failure}), MarkupBodyState::failed,
       "Couldn't read the file. Try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.value);
    // A wrong state ends the test here, before the switch looks for a part that belongs to another
    // state.
    ASSERT_EQ(body_->state(), c.state);
    switch (c.state) {
      case MarkupBodyState::html:
        ASSERT_NE(body_->html(), nullptr);
        EXPECT_EQ(bufferText(body_->html()->textView()), c.text);
        break;
      case MarkupBodyState::loading:
        ASSERT_NE(body_->progress(), nullptr);
        EXPECT_EQ(body_->progress()->label().get_text(), c.text);
        break;
      case MarkupBodyState::capped:
        ASSERT_NE(body_->banner(), nullptr);
        EXPECT_EQ(body_->banner()->get_text(), c.text);
        ASSERT_NE(body_->code(), nullptr);
        // The banner holds the case's text, while the view under it shows the markup as source.
        EXPECT_EQ(bufferText(body_->code()->textView()), kPage);
        break;
      case MarkupBodyState::failed:
        ASSERT_NE(body_->error(), nullptr);
        EXPECT_EQ(body_->error()->message(), c.text);
        // Earlier cases share this counter and may have asked for the load themselves, so it is
        // cleared to count the click alone.
        loadFullyCalls_ = 0;
        body_->error()->retry().clicked();
        EXPECT_EQ(loadFullyCalls_, 1) << "retry starts the full load again";
        break;
    }
  }
}

TEST_F(ProgressiveMarkupBodyViewTest, a_partly_held_file_asks_for_the_rest_once_and_shows_it_arriving) {
  show(page(32768, 65536));
  // A second update before the frame is merged into the same request.
  body_->update(std::make_shared<const ProgressivePreview>(page(32768, 65536)));
  EXPECT_EQ(loadFullyCalls_, 0) << "never during a build";
  paintAFewFrames();
  EXPECT_EQ(loadFullyCalls_, 1);

  // Kept to prove that the next update relabels the existing widget and does not build a new one.
  auto* progress = body_->progress();
  // 49152 of 65536 is 75%. With loadingMore set the requested load is under way, so further frames
  // must not ask again.
  body_->update(std::make_shared<const ProgressivePreview>(page(49152, 65536).copyWith({.loadingMore = true})));
  EXPECT_EQ(body_->progress(), progress) << "the same state updates in place";
  EXPECT_EQ(progress->label().get_text(), "Loading 75% (48 KB of 64 KB)");
  paintAFewFrames();
  EXPECT_EQ(loadFullyCalls_, 1) << "not while the load runs";

  // With all bytes held the body changes from progress to document, and the count has to stay at
  // one afterwards.
  body_->update(std::make_shared<const ProgressivePreview>(page(65536, 65536)));
  ASSERT_NE(body_->html(), nullptr);
  EXPECT_EQ(bufferText(body_->html()->textView()), kPage);
  paintAFewFrames();
  EXPECT_EQ(loadFullyCalls_, 1);
}

TEST_F(ProgressiveMarkupBodyViewTest, a_body_gone_before_its_frame_asks_for_nothing) {
  show(page(32768, 65536));
  // Takes the body out of the window before destroying it, while its request is still waiting for
  // a frame.
  window_->remove();
  body_.reset();
  // The condition is never true, so this runs the main loop for the full 150 ms. A request left
  // behind by the destroyed body would fire in that time and be counted.
  pumpUntil([] { return false; }, std::chrono::milliseconds(150));
  EXPECT_EQ(loadFullyCalls_, 0);
}

}  // namespace
}  // namespace vessa
