#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "core/async/timer.h"
#include "l10n/l10n_context.h"
#include "state/launcher/pinned_new_session_chip.h"
#include "theme/app_theme.h"

namespace vessa {
struct ScrollNotification;
}

namespace vessa::ui {

class VirtualList;

// A session list with the floating "New session" button stacked over its
// bottom edge; the button shows once the list is scrolled away from its
// start and folds its label a few seconds later.
class PinnedNewSessionChip : public Gtk::Overlay {
 public:
  // `list` is the view shown (managed by the caller), `scroll` the list
  // inside it whose position decides; both must outlive this.
  PinnedNewSessionChip(Gtk::Widget& list, VirtualList& scroll, std::function<void()> onTap,
                       std::function<AppTheme()> theme, L10nContext l10n = {});
  ~PinnedNewSessionChip() override;

  void setOnTap(std::function<void()> onTap);
  const PinnedNewSessionChipFace& face() const { return face_; }
  // The button itself, for window checks.
  Gtk::Widget& button();

  class AccentChip;

 private:
  void onScrollNotification(const ScrollNotification& notification);
  void readScrollPosition();
  void refresh();

  VirtualList& scroll_;
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  PinnedNewSessionChipModel model_;
  PinnedNewSessionChipFace face_;
  std::unique_ptr<AccentChip> chip_;
  Timer frames_;
  sigc::connection scrolled_;
  sigc::connection measured_;
};

}  // namespace vessa::ui
