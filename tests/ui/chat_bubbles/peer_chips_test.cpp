#include "ui/chat_bubbles/peer_chips.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/clipboard_lock.h"
#include "ui/agent_cli/agent_brand_icon.h"
#include "ui/chat_bubbles/widget_taps.h"

namespace vessa {
namespace {

const AppTheme theme = AppTheme::light(0xFF4682B4);
constexpr Argb kText = 0xFF202020;
const std::string kHost = "host-1";

// What the chips asked to open, answered when the test says.
struct OpenerStandIn {
  std::vector<std::string> calls;
  // Pending until the test completes it. The openers read this field at each call, so a test can
  // put in a new one for the next attempt.
  std::shared_ptr<Completer<bool>> answer = std::make_shared<Completer<bool>>();
};

// Turns the pending answer into the Task an opener returns.
Task<bool> answerOf(Future<bool> answer) { co_return co_await answer; }

// Counts the bars posted to the slot it watches.
struct CountingSnackHost : SnackBarHost {
  int changes = 0;
  void onSlotChanged() override { ++changes; }
  void onHostStackChanged() override {}
};

class PeerChipsTest : public test::TapStageTest {
 protected:
  void SetUp() override {
    TapStageTest::SetUp();
    if (IsSkipped()) return;
    auto origins = origins_;
    auto byId = byId_;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        peerSessionOpenerProvider.overrideWith([origins](Ref) {
          return std::make_shared<const PeerSessionOpener>([origins](std::string hostId, PeerMessageOrigin origin) {
            origins->calls.push_back(hostId + " " + origin.from);
            return answerOf(origins->answer->future());
          });
        }),
        peerSessionByIdOpenerProvider.overrideWith([byId](Ref) {
          return std::make_shared<const PeerSessionByIdOpener>(
              [byId](std::optional<AgentKind> agent, std::optional<std::string> cwd, std::string hostId,
                     std::string sessionId) {
                // Missing values are spelled out, so a call without a directory differs from one
                // with an empty directory.
                byId->calls.push_back(std::string(agent ? enumName(*agent) : "none") + " " +
                                      cwd.value_or("no cwd") + " " + hostId + " " + sessionId);
                return answerOf(byId->answer->future());
              });
        }),
        peerSenderTitleProvider.overrideWith([](Ref, PeerSenderKey key) -> Task<std::optional<std::string>> {
          // The spaces around the title show that the chip trims it. Any other session id has no
          // title.
          if (key.sessionId == "s-titled") co_return std::string("  Reviewer ");
          co_return std::nullopt;
        })});
  }
  void TearDown() override {
    // The chips were built with a reference to the container, so the widgets go first.
    stage_.reset();
    container_.reset();
    TapStageTest::TearDown();
  }

  void show(Gtk::Widget& widget) {
    stage_->window.set_default_size(360, 120);
    stage_->column.pack_start(widget, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return widget.get_allocated_width() > 1; }));
  }
  SnackBarSlot& snacks() { return *container_->read(snackBarSlotProvider); }
  std::string snackText() { return snacks().current() ? snacks().current()->message : std::string(); }

  std::shared_ptr<OpenerStandIn> origins_ = std::make_shared<OpenerStandIn>();
  std::shared_ptr<OpenerStandIn> byId_ = std::make_shared<OpenerStandIn>();
  std::unique_ptr<ProviderContainer> container_;
};

PeerMessageOrigin tmuxClaude(std::string sessionId) {
  PeerMessageOrigin origin;
  origin.from = "tmux:%7";
  origin.channel = PeerMessageChannel::tmux;
  origin.senderAgent = AgentKind::claude;
  origin.senderSessionId = std::move(sessionId);
  return origin;
}

TEST_F(PeerChipsTest, a_tmux_sender_shows_its_brand_then_its_catalog_title_and_says_via_tmux) {
  ui::PeerOriginChip chip(*container_, tmuxClaude("s-titled"), kHost, kText, [] { return theme; });
  show(chip);
  // The title comes from an asynchronous provider, so the label is polled until it arrives.
  ASSERT_TRUE(pumpUntil([&] { return chip.body().label().get_text() == "From Claude · Reviewer"; }))
      << chip.body().label().get_text();
  EXPECT_NE(findWidget<ui::AgentBrandIcon>(chip.body()), nullptr) << "the Claude mark leads the chip";
  EXPECT_EQ(chip.body().get_accessible()->get_name(), "From Claude · Reviewer");
  EXPECT_EQ(chip.body().get_tooltip_text(), "via tmux");
  EXPECT_TRUE(chip.viaTmux().get_mapped());
  EXPECT_EQ(chip.viaTmux().get_text(), "via tmux");
  EXPECT_FALSE(chip.mode().get_mapped());

  // Without a title in the catalog the brand stands alone.
  ui::PeerOriginChip untitled(*container_, tmuxClaude("s-plain"), kHost, kText, [] { return theme; });
  // This chip is never put in a window; its label can be read once the title lookup has run.
  runUntilIdle();
  EXPECT_EQ(untitled.body().label().get_text(), "From Claude");
}

TEST_F(PeerChipsTest, a_failed_or_throwing_open_shows_the_error_once_and_leaves_the_chip_ready) {
  struct Case {
    const char* label;
    std::function<void(Completer<bool>&)> settle;
    bool errorShown;
  };
  const Case cases[] = {
      {"opened", [](Completer<bool>& answer) { answer.complete(true); }, false},
      {"not found", [](Completer<bool>& answer) { answer.complete(false); }, true},
      {"raised", [](Completer<bool>& answer) { answer.completeError(std::make_exception_ptr(std::runtime_error("x"))); },
       true},
  };
  PeerMessageOrigin origin;
  origin.from = "/tmp/vc-4242.sock";
  origin.pid = 4242;
  auto* chip = Gtk::make_managed<ui::PeerOriginChip>(*container_, origin, kHost, kText, [] { return theme; });
  show(*chip);
  EXPECT_EQ(chip->body().label().get_text(), "From session 4242");
  // The text alone cannot tell one bar from two with the same message, so slot changes are counted
  // as well.
  CountingSnackHost host;
  snacks().registerHost(host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Done before the count is reset, so clearing the last case's bar is not taken for a new one.
    snacks().dismiss();
    host.changes = 0;
    origins_->calls.clear();
    // The last case's answer is already completed and would end the next open at once.
    origins_->answer = std::make_shared<Completer<bool>>();
    tap(chip->body());
    ASSERT_TRUE(pumpUntil([&] { return chip->body().spinnerShown(); })) << "busy while opening";
    // Tapped again while the first open is pending. This tap must be dropped, so the call list
    // keeps one entry.
    tap(chip->body());
    runUntilIdle();
    EXPECT_EQ(origins_->calls, std::vector<std::string>{kHost + " /tmp/vc-4242.sock"}) << "one attempt at a time";

    c.settle(*origins_->answer);
    ASSERT_TRUE(pumpUntil([&] { return !chip->busy(); }));
    EXPECT_FALSE(chip->body().spinnerShown());
    // Holds after a failure too, so the sender can be tried again.
    EXPECT_TRUE(chip->face().canOpen);
    runUntilIdle();
    EXPECT_EQ(snackText(), c.errorShown ? "Couldn't find the sender's session on this host" : "");
    EXPECT_EQ(host.changes, c.errorShown ? 1 : 0) << "one bar per failed attempt";
  }
  // `host` is local while the slot lives on in the container, so it has to be taken out before the
  // function returns.
  snacks().unregisterHost(host);
}

// Through the window system's path: a held press copies the sender's
// address and its release opens nothing; a click opens the sender and never
// turns into a long press, however long after.
TEST_F(PeerChipsTest, a_held_press_only_copies_the_address_and_a_click_only_opens_the_sender) {
  const test::ClipboardLock clipboardLock;
  PeerMessageOrigin origin;
  origin.from = "/tmp/vc-4242.sock";
  origin.pid = 4242;
  auto* chip = Gtk::make_managed<ui::PeerOriginChip>(*container_, origin, kHost, kText, [] { return theme; });
  show(*chip);
  holdWidget(chip->body(), std::chrono::milliseconds(1200));
  // The condition is never true: this runs the loop for 100 ms, so that an open started by the
  // release would show up in the calls.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(snackText(), "Sender address copied \"/tmp/vc-4242.sock\"");
  EXPECT_TRUE(origins_->calls.empty()) << "the held press's release opened the sender";

  snacks().dismiss();
  tap(chip->body());
  ASSERT_TRUE(pumpUntil([&] { return origins_->calls.size() == 1; }));
  // Running out of time is the pass here. The wait is as long as the hold in the first half, and
  // the open is still pending, so a failed open cannot post a bar meanwhile.
  EXPECT_FALSE(pumpUntil([&] { return !snackText().empty(); }, std::chrono::milliseconds(1200)))
      << "a click also copied the address";
  origins_->answer->complete(true);
  ASSERT_TRUE(pumpUntil([&] { return !chip->busy(); }));
}

TEST_F(PeerChipsTest, an_origin_without_a_target_is_not_opened_but_its_address_is_copied_from_the_keyboard) {
  const test::ClipboardLock clipboardLock;
  PeerMessageOrigin origin;
  origin.from = "/tmp/vc-anon.sock";
  // A blank session id counts as none, and without a pid the origin has no target. The mode is
  // shown trimmed, as "plan".
  origin.senderSessionId = "   ";
  origin.mode = " plan ";
  auto* chip = Gtk::make_managed<ui::PeerOriginChip>(*container_, origin, kHost, kText, [] { return theme; });
  show(*chip);
  EXPECT_EQ(chip->body().label().get_text(), "From another session");
  EXPECT_EQ(chip->mode().get_text(), "plan");
  EXPECT_TRUE(chip->mode().get_mapped());
  EXPECT_FALSE(chip->viaTmux().get_mapped());
  tap(chip->body());
  runUntilIdle();
  EXPECT_TRUE(origins_->calls.empty());
  EXPECT_FALSE(chip->busy());

  chip->body().grab_focus();
  // Shift+F10 is GTK's key for a context menu. On the focused chip it copies the address, as the
  // long press does.
  sendKey(stage_->window, GDK_KEY_F10, GDK_SHIFT_MASK);
  ASSERT_TRUE(pumpUntil([&] { return !snackText().empty(); }));
  EXPECT_EQ(snackText(), "Sender address copied \"/tmp/vc-anon.sock\"");
  // The display's clipboard is shared with the tests running beside this
  // one: the copy is repeated until its text is read back.
  EXPECT_TRUE(pumpUntil([&] {
    chip->copyFrom();
    return Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text() == "/tmp/vc-anon.sock";
  }));
}

TEST_F(PeerChipsTest, the_send_chip_opens_its_target_by_session_id_and_names_the_tmux_target) {
  PeerSendTarget target;
  target.tmuxName = "vc-9f2c";
  target.session.agent = AgentKind::codex;
  target.session.id = "9f2c-thread";
  target.session.title = "Refactor parser";
  auto* chip = Gtk::make_managed<ui::PeerSendChip>(*container_, target, kHost, kText, [] { return theme; });
  show(*chip);
  // The label is made from the agent and the title; the tmux name appears in the tooltip.
  EXPECT_EQ(chip->body().label().get_text(), "Sent to Codex · Refactor parser");
  EXPECT_EQ(chip->get_tooltip_text(), "vc-9f2c");
  EXPECT_NE(findWidget<ui::AgentBrandIcon>(chip->body()), nullptr);

  tap(chip->body());
  ASSERT_TRUE(pumpUntil([&] { return chip->busy(); }));
  EXPECT_EQ(byId_->calls, std::vector<std::string>{"codex no cwd host-1 9f2c-thread"});
  byId_->answer->complete(false);
  ASSERT_TRUE(pumpUntil([&] { return !chip->busy(); }));
  // A failed open from this chip gives the same message as from the sender's chip.
  EXPECT_EQ(snackText(), "Couldn't find the sender's session on this host");
}

}  // namespace
}  // namespace vessa
