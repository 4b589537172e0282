#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/reply_preview/reply_preview_model.h"
#include "state/timeline/turn_item_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class BubbleResizeEdges;
class TailScrollWindow;

struct ReplyPreviewInputs {
  // The segment's turn items in order.
  std::vector<SegmentTurnItem> items;
  bool liveWork = false;
  double height = 240;
  double maxHeight = 96;
  std::function<void(double)> onHeightCommitted;
  std::function<void()> onOpenFull;
  std::function<void(bool overflow)> onOverflowChanged;
  bool showScrollHint = false;
  std::function<void()> onHintShown;
  std::function<void()> onUserScrolled;
};

// The bubble view's preview of a prompt's reply: the rows of its turns in a
// bounded window kept at the newest line, resizable by its edges, with a
// badge that opens the whole reply while it overflows.
class ReplyPreview : public Gtk::EventBox {
 public:
  ReplyPreview(ProviderContainer& container, ReplyPreviewInputs inputs, std::function<AppTheme()> theme,
               L10nContext l10n = {});
  ~ReplyPreview() override;

  void setInputs(ReplyPreviewInputs inputs);

  const ReplyPreviewModel& model() const { return model_; }
  TailScrollWindow* window() const { return window_; }
  BubbleResizeEdges* edges() const { return edges_; }
  // The open-full badge, shown or not.
  Gtk::Widget* openFullBadge() const { return badge_; }
  // Whether a mouse counts as connected; tests set it.
  void setMouseConnected(bool connected);

 protected:
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  struct Section;
  void rebuild();
  void scheduleRebuild();
  void refreshWindow();
  void refreshChrome();
  Gtk::Widget* buildRow(std::size_t index);

  ProviderContainer& container_;
  ReplyPreviewInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  ReplyPreviewModel model_;
  // The planned rows of each turn, in order, with their pair keys.
  std::vector<std::shared_ptr<Section>> sections_;
  struct FlatRow {
    std::size_t section = 0;
    std::size_t row = 0;
    // The section key and the row key.
    std::string pairKey;
    // Counts the changes of what the row shows.
    int revision = 0;
    std::string key;
    std::string signature;
    ChatBlockPtr block;
  };
  std::vector<FlatRow> rows_;
  TailScrollWindow* window_ = nullptr;
  BubbleResizeEdges* edges_ = nullptr;
  Gtk::Widget* badge_ = nullptr;
  bool mouseConnected_ = true;
  sigc::connection pending_;
};

}  // namespace vessa::ui
