/*
 * Opens recorded agent transcripts in a real timeline, one after another, and checks that the rows
 * in view carry the right item keys as accessible ids. Each recording is copied onto a private
 * sshd host under the path its agent would use, and the timeline loads it from there. The data the
 * timeline reports through onData goes into itemKeys, which assembles the items a second time
 * outside the widget. The test then compares both lists from the bottom of the screen upwards. It
 * needs a display and the recordings, and skips when either is missing.
 */
#include "ui/timeline/timeline.h"

#include <atk/atk.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "../../state/agent_cli/sshd_hosts_fixture.h"
#include "../../state/chat/host_transcript_file.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/app_visibility.h"
#include "state/chat/chat_stream_flags.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/timeline_items.h"
#include "state/timeline/turn_item_model.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/real_time_run.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::string kHost = "recorded-box";

// One recorded transcript and where its agent keeps it on a host.
struct RecordedTranscript {
  std::string name;
  AgentKind agent;
  fs::path source;
  std::string hostPath;
};

// Every recorded transcript beside the checkout, each under its own name
// in its agent's folders.
std::vector<RecordedTranscript> recordedTranscripts() {
  struct Folder {
    const char* name;
    AgentKind agent;
    // A plain function pointer is enough because the lambdas in the table capture nothing; what
    // they need comes in as the file name and its index in the folder.
    std::string (*hostPath)(const std::string& file, std::size_t index);
  };
  const Folder folders[] = {
      {"claude-code", AgentKind::claude,
       [](const std::string& file, std::size_t) { return "$HOME/.claude/projects/-w/" + file; }},
      {"codex", AgentKind::codex,
       [](const std::string& file, std::size_t) {
         // Keeps what follows the last double underscore, so "a__b__s.jsonl" is stored as
         // "s.jsonl". A name in this folder must contain one.
         return "$HOME/.codex/sessions/2026/01/02/" + file.substr(file.rfind("__") + 2);
       }},
      {"grok", AgentKind::grok,
       [](const std::string&, std::size_t index) {
         // The file name is the same for all of these, so the index gives each transcript its own
         // directory; without it, one would overwrite another.
         return "$HOME/.grok/sessions/w/g" + std::to_string(index) + "/chat_history.jsonl";
       }},
      {"pi", AgentKind::pi, [](const std::string& file, std::size_t) { return "$HOME/.pi/agent/sessions/--w--/" + file; }},
  };
  std::vector<RecordedTranscript> found;
  for (const auto& folder : folders) {
    const auto dir = fs::path(VESSA_TRANSCRIPT_FIXTURES_DIR) / folder.name;
    const auto names = transcript_fixtures::jsonlFileNames(dir);
    for (std::size_t i = 0; i < names.size(); ++i) {
      found.push_back({names[i], folder.agent, dir / names[i], folder.hostPath(names[i], i)});
    }
  }
  return found;
}

// A missing accessible or id becomes an empty string, because building a std::string from null is
// undefined. A row without an id then shows up as a mismatch in the comparison.
std::string accessibleId(Gtk::Widget& widget) {
  auto* accessible = gtk_widget_get_accessible(widget.gobj());
  const char* id = accessible ? atk_object_get_accessible_id(accessible) : nullptr;
  return id ? id : "";
}

// Recorded transcripts on a private sshd host, each opened in a timeline in
// a window through the real chat pipeline.
class RecordedTimelineTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    // Has to be set before anything asks GSettings for its backend. The memory backend keeps the
    // run away from the desktop's stored settings.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Added before the base SetUp, so the override is already in the list when that runs.
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before a host is added.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }

  // `path` must begin with "$HOME/", which is cut off by length: "$HOME/.pi/x" becomes ".pi/x"
  // under the host's home. The slash goes too, since fs::path would let an absolute right-hand
  // side replace the home directory.
  test::HostTranscriptFile hostFile(const std::string& path) const {
    constexpr std::string_view kHome = "$HOME/";
    return test::HostTranscriptFile(sshd_->home() / std::string_view(path).substr(kHome.size()));
  }

  // The item keys of the data as the timeline lays it out on its first
  // screen: following, no reader's choices, the device's tool categories.
  // None when the blocks form no turn.
  std::vector<std::string> itemKeys(const std::shared_ptr<const ChatSessionData>& data, const AgentSessionRef& session) {
    // The texts read the catalogue they come from.
    const auto english = lookupAppLocalizations(AppLocale{"en"});
    const auto texts = workSummaryTextsOf(*english);
    const WorkViewOverrides overrides;
    ReadingViewSnapshot snapshot;
    const auto categories = *real_->read(alwaysShowToolCategoryIdsProvider);
    TimelineAssemblyInputs inputs;
    inputs.data = data;
    inputs.texts = texts;
    // The timeline ends in the agent's presence row.
    inputs.presenceSlot = TimelineItemKind::presenceRow;
    // Captures the locals by reference and hands out pointers to `overrides` and `snapshot`, so
    // `inputs` must not be used after this function returns.
    inputs.turnSectionInputs = [&](const TimelineTurnContext& building) {
      TurnItemFacts facts;
      facts.turn = building.turn;
      facts.isLast = building.isLast;
      facts.segment = building.segment;
      if (building.workFacts) facts.workFacts = *building.workFacts;
      facts.overrides = &overrides;
      facts.readingSnapshot = &snapshot;
      facts.alwaysShowCategories = categories;
      TurnItemContext context;
      context.hostId = kHost;
      context.cacheKey = chatCacheKey(session.agent, session.filePath, kHost);
      context.session = session;
      return turnItemSectionInputs(*building.turn, building.isLast, facts, planTurnItem(facts, texts), context);
    };
    // New on each call: the wait below assembles the items repeatedly, and nothing may carry over
    // from an earlier attempt.
    TimelineTurnMemory memory;
    const auto items = assembleTimelineItems(inputs, memory);
    std::vector<std::string> keys;
    // The test reads an empty result as "this transcript must show no list".
    if (items.noTurnView) return keys;
    for (const auto& item : items.items) keys.push_back(item.key);
    return keys;
  }

  bool waitReal(const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(60));
  }

  // Null until SetUp has passed both skips; hostFile needs it set.
  test::SshdFixture* sshd_ = nullptr;
};

TEST_F(RecordedTimelineTest, each_recorded_transcript_opens_at_its_newest_items_with_their_keys_as_accessible_ids) {
  const auto transcripts = recordedTranscripts();
  if (transcripts.empty()) GTEST_SKIP() << "no recorded transcripts beside the checkout";
  for (const auto& transcript : transcripts) {
    SCOPED_TRACE(transcript.name);
    // The file must be on the host before the timeline is created, because the timeline goes there
    // for its data.
    hostFile(transcript.hostPath).write(transcript_fixtures::readFile(transcript.source));
    AgentSessionRef session;
    session.agent = transcript.agent;
    session.id = transcript.name;
    session.filePath = transcript.hostPath;
    auto tab = std::make_shared<OpenTab>();
    tab->id = "tab-" + transcript.name;
    tab->hostId = kHost;
    tab->agentSession = session;

    // Declared before the view, whose callback writes into it, so it is destroyed after the view.
    std::vector<std::shared_ptr<const ChatSessionData>> reported;
    ui::TimelineCallbacks callbacks;
    callbacks.onData = [&](const std::shared_ptr<const ChatSessionData>& data) { reported.push_back(data); };
    Gtk::Window window;
    window.set_default_size(720, 900);
    ui::Timeline view(*real_, tab, session, {}, std::move(callbacks), [] { return AppTheme::light(0xFF4682B4); });
    window.add(view);
    window.show_all();
    // The first screen: the host's copy compared and shown, the bottom-most
    // item in view; a transcript whose blocks form no turn shows its hint
    // instead of a list.
    auto checking = real_->read(chatCacheCheckingProvider.notifier());
    const auto cacheKey = chatCacheKey(session.agent, session.filePath, kHost);
    std::optional<std::vector<std::string>> keys;
    ASSERT_TRUE(waitReal([&] {
      // Data may be reported while the cache check is still running, so only the last report after
      // the check has ended is used.
      if (reported.empty() || checking->isChecking(cacheKey)) return false;
      keys = itemKeys(reported.back(), session);
      if (keys->empty()) return view.list() == nullptr;
      // Index 0 is the bottom-most row.
      return view.list() && view.list()->builtRow(0) && view.list()->isDisplayed(0);
    })) << "reports " << reported.size() << ", list " << (view.list() ? view.list()->itemCount() : -1);
    std::vector<std::string> shown;
    if (auto* list = view.list()) {
      // Stops at the first row that is not built or not displayed, so `shown` is one unbroken run
      // from the bottom.
      for (int i = 0; i < list->itemCount() && list->builtRow(i) && list->isDisplayed(i); ++i) {
        shown.push_back(accessibleId(*list->builtRow(i)));
      }
    }
    // Guards the resize below, which would otherwise pad a shorter key list with empty strings.
    ASSERT_GE(keys->size(), shown.size());
    keys->resize(shown.size());
    // With no list both sides are empty and match. A mismatch here lets the next transcript run,
    // whereas a failed ASSERT above ends the whole test.
    EXPECT_EQ(shown, *keys) << "bottom-up, the rows in view";
    // The view lives on the stack and is not managed by the window, so it is taken out before both
    // are destroyed.
    window.remove();
  }
}

}  // namespace
}  // namespace vessa
