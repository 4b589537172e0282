#pragma once

#include <atk/atk.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/stream.h"
#include "domain/chat/chat_models.h"
#include "state/chat/chat_session_stream.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "theme/app_theme.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"
#include "ui/timeline/timeline.h"

namespace vessa::test {

inline AppTheme lightTimelineTheme() { return AppTheme::light(0xFF4682B4); }

inline AgentSessionRef agentSessionAt(AgentKind agent, std::string id, std::string path) {
  AgentSessionRef session;
  session.agent = agent;
  session.id = std::move(id);
  session.filePath = std::move(path);
  return session;
}

// A tab on host "box" that shows `session`.
inline std::shared_ptr<const OpenTab> tabShowing(std::string id, const AgentSessionRef& session) {
  auto tab = std::make_shared<OpenTab>();
  tab->id = std::move(id);
  tab->hostId = "box";
  tab->agentSession = session;
  return tab;
}

// Timeline rows carry their item key as their accessible id.
inline std::string accessibleIdOf(Gtk::Widget& widget) {
  auto* accessible = gtk_widget_get_accessible(widget.gobj());
  const char* id = accessible ? atk_object_get_accessible_id(accessible) : nullptr;
  return id ? id : "";
}

inline ChatSessionData chatOf(std::string sessionId, ChatBlocks blocks) {
  ChatSessionData data;
  data.sessionId = std::move(sessionId);
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

// A chat view in a window on a display of the test's own, over the real
// providers in a temporary folder; every transcript's chat data comes from
// the test, one stream per transcript path.
class TimelineWindowTest : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    std::vector<ProviderOverride> overrides{
        pathsInsideOverride(dir_),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey& key) {
          opened_.push_back(key.filePath);
          return chatAt(key.filePath).stream();
        }),
    };
    for (auto& extra : moreOverrides()) overrides.push_back(std::move(extra));
    container_.emplace(std::move(overrides));
    display_ = std::make_unique<PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(480, 600);
  }
  void TearDown() override {
    shownView_.reset();
    window_.reset();
    display_.reset();
    container_.reset();
    // The database closes on a worker; its folder goes with the fixture.
    EXPECT_TRUE(pumpUntil([&] { return loop().externalWork() == 0; }, std::chrono::seconds(30)));
    GtkTest::TearDown();
  }

  // What a fixture puts in place of real providers besides the chat data.
  virtual std::vector<ProviderOverride> moreOverrides() { return {}; }

  // Puts `view` in the window and shows it; it lives until `dropView` or
  // the end of the test.
  template <class V>
  V& showInWindow(std::unique_ptr<V> view) {
    V& shown = *view;
    shownView_ = std::move(view);
    window_->add(shown);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
    return shown;
  }
  // A timeline of the tab's session as a chat screen holds it.
  ui::Timeline& showTimeline(const std::shared_ptr<const OpenTab>& tab, ui::TimelineCallbacks callbacks = {}) {
    return showInWindow(std::make_unique<ui::Timeline>(*container_, tab, *tab->agentSession,
                                                       std::map<std::string, WorkViewMode>{}, std::move(callbacks),
                                                       lightTimelineTheme));
  }
  // The view leaves the window and goes, as when its chat is closed.
  void dropView() {
    window_->remove();
    shownView_.reset();
  }

  // The chat's prompts and replies as bubbles from now on, as the device
  // preference keeps it.
  void chooseBubbleView() {
    ASSERT_TRUE(pumpUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
    auto written = container_->read(devicePreferencesProvider.notifier())->setChatBubbleView(true);
    ASSERT_TRUE(pumpUntil([&] { return written.isCompleted() && *container_->read(chatBubbleViewProvider); }));
  }

  // Broadcast, so that a view reading a transcript again listens again.
  StreamController<ChatSessionData>& chatAt(const std::string& path) {
    return chats_.try_emplace(path, StreamController<ChatSessionData>::broadcast()).first->second;
  }
  void deliver(const std::string& path, ChatSessionData data) {
    ASSERT_TRUE(pumpUntil([&] { return chatAt(path).hasListener(); })) << path;
    chatAt(path).add(std::move(data));
  }

  TempDir dir_;
  std::map<std::string, StreamController<ChatSessionData>> chats_;
  // The transcript paths in the order the views asked for them.
  std::vector<std::string> opened_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;

 private:
  std::unique_ptr<Gtk::Widget> shownView_;
};

}  // namespace vessa::test
