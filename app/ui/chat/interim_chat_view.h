#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/provider_container.h"
#include "domain/chat/chat_session_key.h"
#include "domain/timeline/work_view_mode.h"
#include "domain/discovery/agent_session_ref.h"
#include "state/chat/interim_chat.h"
#include "state/files/open_host_file_path.h"
#include "state/timeline/turn_section_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class VirtualList;
class FilePathLinkScope;

// An agent tab's chat until the timeline takes its place: one turn section
// per turn of the session, newest at the bottom, its texts documents to
// select and copy in. Paths in it open in the project's file dock, web links
// in the system browser.
class InterimChatView : public Gtk::Box {
 public:
  InterimChatView(ProviderContainer& container, std::function<AppTheme()> theme);
  ~InterimChatView() override;

  // Follows this chat; none shows nothing. `files` is where its file links
  // point; without one they open nothing. `session` goes to the tool cards.
  void follow(std::optional<ChatSessionKey> key, std::optional<HostFileOrigin> files = std::nullopt,
              std::optional<AgentSessionRef> session = std::nullopt);

 private:
  void show(std::vector<InterimChatTurn> turns);
  Gtk::Widget* build(int index);
  // The user chose a turn's work view; its section is built again once the
  // tap that chose it is over.
  void setWorkView(const std::string& turnKey, WorkViewMode view);
  TurnSectionInputs sectionInputs(const InterimChatTurn& shown);
  void rebuildTurn(int index);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::optional<ChatSessionKey> key_;
  ProviderSubscription chat_;
  std::optional<AgentSessionRef> session_;
  std::vector<InterimChatTurn> turns_;
  std::map<std::string, WorkViewMode> workViews_;
  sigc::connection pendingRebuild_;
  // The built section of each turn key, cleared by GObject when it goes.
  std::map<std::string, GtkWidget*> sections_;
  std::optional<HostFileOrigin> files_;
  VirtualList* list_ = nullptr;
  FilePathLinkScope* links_ = nullptr;
};

}  // namespace vessa::ui
