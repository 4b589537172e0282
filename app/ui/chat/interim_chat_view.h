#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/provider_container.h"
#include "domain/chat/chat_session_key.h"
#include "state/chat/interim_chat.h"
#include "state/files/open_host_file_path.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class VirtualList;
class FilePathLinkScope;

// An agent tab's chat until the timeline takes its place: the session's
// prompts and replies as formatted text, newest at the bottom, each one a
// document to select and copy in. Paths in it open in the project's file
// dock, web links in the system browser.
class InterimChatView : public Gtk::Box {
 public:
  InterimChatView(ProviderContainer& container, std::function<AppTheme()> theme);
  ~InterimChatView() override;

  // Follows this chat; none shows nothing. `files` is where its file links
  // point; without one they open nothing.
  void follow(std::optional<ChatSessionKey> key, std::optional<HostFileOrigin> files = std::nullopt);

 private:
  void show(std::vector<InterimChatItem> items);
  Gtk::Widget* build(int index);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::optional<ChatSessionKey> key_;
  ProviderSubscription chat_;
  std::vector<InterimChatItem> items_;
  std::optional<HostFileOrigin> files_;
  VirtualList* list_ = nullptr;
  FilePathLinkScope* links_ = nullptr;
};

}  // namespace vessa::ui
