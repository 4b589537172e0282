#include "ui/terminal/semantic_actions_panel.h"

#include "state/terminal/action_groups.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/terminal/action_chip.h"
#include "ui/terminal/key_face.h"

namespace vessa::ui {
namespace {

constexpr int kGap = 6;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 6;

}  // namespace

SemanticActionsPanel::SemanticActionsPanel(std::optional<AgentKind> agent, std::function<void()> onSwap,
                                           std::function<void(const SemanticAction&)> onAction,
                                           std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap), onSwap_(std::move(onSwap)), onAction_(std::move(onAction)) {
  set_name("semantic-actions-panel");
  set_margin_start(kPaddingX);
  set_margin_end(kPaddingX);
  set_margin_top(kPaddingY);
  set_margin_bottom(kPaddingY);
  const auto texts = l10n.l10n();
  for (const auto& row : actionPanelRows(actionGroupsFor(*texts, agent))) {
    auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kGap);
    strip->set_halign(Gtk::ALIGN_CENTER);
    auto& chips = rows_.emplace_back();
    for (const auto& chip : row) {
      ActionChipView* view = nullptr;
      if (chip.isSwap()) {
        view = Gtk::make_managed<ActionChipView>(
            ActionChipView::Face{.label = std::string(texts->commonSwitchInputMode()),
                                 .icon = &paintSwapIcon,
                                 .width = kSwapChipWidth,
                                 .accent = true},
            [this] {
              if (onSwap_) onSwap_();
            },
            theme);
      } else {
        view = Gtk::make_managed<ActionChipView>(
            ActionChipView::Face{.label = chip.action->label, .hint = chip.action->hint},
            [this, action = *chip.action] {
              if (onAction_) onAction_(action);
            },
            theme);
      }
      strip->pack_start(*view, Gtk::PACK_SHRINK);
      chips.push_back(view);
    }
    auto* scroller = Gtk::make_managed<HorizontalPointerScroll>(*strip);
    scroller->hideScrollbar();
    pack_start(*scroller, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

}  // namespace vessa::ui
