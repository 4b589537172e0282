/*
 * Runs the interim chat view against a replaced session stream and a loopback image server, and
 * checks when a web image is fetched. Tests push replies with showReplies, find the resulting
 * image boxes by walking the widget tree, and tap them with synthetic pointer events. The server's
 * request count then shows whether a fetch took place. The fixture's view, container and private
 * display depend on each other, so set-up and tear-down order matters.
 */
#include "ui/chat/interim_chat_view.h"

#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stream.h"
#include "state/chat/chat_session_stream.h"
#include "state/markdown_images/markdown_image_box.h"
#include "support/image_server_stand_in.h"
#include "ui/gtk_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown/markdown_body_view.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

// The interim chat of one session in a window, its replies from the test,
// its web images from the loopback image server.
class InterimChatViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself
    // before it touches a display.
    if (IsSkipped()) return;
    // The fetch asks GSettings for the desktop's proxy. Under a test display
    // dconf would autolaunch a session bus that ends with the display and,
    // closing, stops the whole process.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // The override answers for any session key with the fixture's own stream, so whatever is added
    // to chat_ reaches the view.
    container_.emplace(std::vector<ProviderOverride>{
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey&) { return chat_.stream(); }),
    });
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(480, 600);
    view_ = Gtk::make_managed<ui::InterimChatView>(*container_, [] { return AppTheme::light(0xFF4682B4); });
    window_->add(*view_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
    view_->follow(ChatSessionKey{AgentKind::claude, "/t/s.jsonl", "box"}, HostFileOrigin{"box"});
    // Following a session subscribes to the stream later, through the main loop; waiting for the
    // listener means the first replies have somebody to receive them.
    ASSERT_TRUE(pumpUntil([&] { return chat_.hasListener(); }));
  }
  void TearDown() override {
    // The window goes first because it owns the managed view, which was built on the container and
    // lives on the private display.
    window_.reset();
    display_.reset();
    container_.reset();
    GtkTest::TearDown();
  }

  // Each call sends the complete list of replies, not an addition. Ids come from the position, so
  // the first reply is "a0" in every call and the second "a1".
  void showReplies(const std::vector<std::string>& replies) {
    ChatBlocks blocks;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      blocks.push_back(std::make_shared<AssistantTextBlock>("a" + std::to_string(i), std::nullopt, replies[i]));
    }
    ChatSessionData data;
    data.blocks = makeChatBlockList(std::move(blocks));
    chat_.add(std::move(data));
  }

  // The painted web image of each reply on screen, with where it is.
  struct ShownImage {
    // Both pointers are borrowed from the widget tree and its layout, so an entry is only good
    // while that body keeps its present layout.
    ui::MarkdownBodyView* view = nullptr;
    MarkdownWebImageBox* box = nullptr;
    KitRect bounds;
  };
  std::vector<ShownImage> shownImages() {
    std::vector<ShownImage> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      // A body that has not been laid out yet has no layout and is passed over, which is why
      // callers poll this until the expected number appears.
      if (auto* body = dynamic_cast<ui::MarkdownBodyView*>(&widget); body && body->bodyLayout()) {
        for (std::size_t u = 0; u < body->bodyLayout()->unitCount(); ++u) {
          for (const auto& placed : body->bodyLayout()->boxesOf(u)) {
            if (auto* web = dynamic_cast<MarkdownWebImageBox*>(placed.box)) found.push_back({body, web, placed.bounds});
          }
        }
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(*view_);
    return found;
  }

  // A press and release inside the image's card, in the body's window.
  void click(const ShownImage& image) {
    GdkWindow* window = image.view->get_window()->gobj();
    const double x = image.bounds.x + 10;
    const double y = image.bounds.y + 10;
    // GDK reports the button state from before the event, so the press carries no mask and the
    // release carries the first button's. The time grows with each event, as it would from a real
    // pointer.
    sendPointerWithState(window, display_->display(), GDK_BUTTON_PRESS, x, y, 1, 0, ++time_);
    sendPointerWithState(window, display_->display(), GDK_BUTTON_RELEASE, x, y, 1, GDK_BUTTON1_MASK, ++time_);
  }

  test::ImageServerStandIn server_;
  StreamController<ChatSessionData> chat_ = StreamController<ChatSessionData>::broadcast();
  std::optional<ProviderContainer> container_;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  ui::InterimChatView* view_ = nullptr;
  guint32 time_ = 1000;
};

TEST_F(InterimChatViewTest, a_web_image_waits_for_a_tap_on_its_card_and_is_remembered_for_the_session) {
  const std::string image = "![chart](" + server_.url("/image.png") + ")";
  showReplies({"First look:\n\n" + image});
  std::vector<ShownImage> images;
  // The predicate also stores what it found, so images holds the single card once the wait
  // succeeds.
  ASSERT_TRUE(pumpUntil([&] { return (images = shownImages()).size() == 1; })) << "the image is a card, not its alt text";
  EXPECT_EQ(images[0].box->shownTexts(), (std::vector<std::string>{"127.0.0.1", "Tap to load image"}));
  // A predicate that is never true just runs the main loop for 50 ms, giving an unwanted fetch
  // time to show itself; the result is ignored on purpose.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(server_.requests().empty()) << "nothing is fetched before the tap";

  click(images[0]);
  ASSERT_TRUE(pumpUntil([&] { return images[0].box->state().phase == WebImagePhase::loaded; }, std::chrono::seconds(20)));
  EXPECT_EQ(server_.requestsTo("/image.png"), 1);

  // The same address now stands in two replies. Both boxes must be loaded without another tap, and
  // the server must still have seen one request.
  showReplies({"First look:\n\n" + image, "Again:\n\n" + image});
  ASSERT_TRUE(pumpUntil([&] { return shownImages().size() == 2; }));
  for (const auto& shown : shownImages()) EXPECT_EQ(shown.box->state().phase, WebImagePhase::loaded);
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(server_.requestsTo("/image.png"), 1) << "once per address";
}

}  // namespace
}  // namespace vessa
