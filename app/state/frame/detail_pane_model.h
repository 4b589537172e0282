#pragma once

// What the detail pane shows for the current tab and when it attaches the
// tab's terminal: once per tab and tmux session, a frame after the pair is
// first seen.

#include <optional>
#include <string>

#include "state/session_list/detail_view_resolution.h"

namespace vessa {

struct NavContext;
struct OpenTab;

enum class DetailPaneChoiceKind {
  // The new-session launcher of the active project.
  launcher,
  // A selected session that has no tab yet.
  restoring,
  // The terminal, with the tab's chat over it when the chat is shown.
  terminal,
};

struct DetailPaneChoice {
  DetailPaneChoiceKind kind = DetailPaneChoiceKind::terminal;
  // The project of the launcher.
  std::optional<std::string> projectId;
  // The session being restored.
  std::optional<std::string> sessionId;
  bool chatShown = false;
  // Room above the terminal for the bar over a chat with a tmux session.
  int terminalTopInset = 0;
  bool terminalAutofocus = false;

  bool operator==(const DetailPaneChoice&) const = default;
};

struct DetailPaneInputs {
  const OpenTab* tab = nullptr;
  const NavContext* navigation = nullptr;
  bool hasSelectedProjectConfig = false;
  DetailViewResolution resolution;
  bool terminalAutofocus = false;
};

DetailPaneChoice chooseDetailPaneChoice(const DetailPaneInputs& inputs);

// The band over the chat's top edge that fades from the surface into the
// chat: a little taller on a narrow screen.
int detailChatFadeHeight(double screenWidth);

// The tmux session the tab's terminal attaches to; none for a tab without
// a controller or attach command.
std::optional<std::string> tabTmuxSessionName(const OpenTab& tab);

// The attach key of the pane: which (tab, tmux session) pair has been
// scheduled. Main loop only.
class DetailPaneAttach {
 public:
  // The key to attach after the frame when the pair is new; none when the
  // pair was already scheduled or nothing should attach (the key is then
  // cleared).
  std::optional<std::string> arm(const OpenTab* tab, const DetailViewResolution& resolution);
  // A scheduled attach runs only while its key is still the pane's.
  bool isCurrent(const std::string& key) const { return key_ == key; }
  const std::optional<std::string>& key() const { return key_; }

 private:
  std::optional<std::string> key_;
};

}  // namespace vessa
