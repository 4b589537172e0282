#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/projects/ideas_strip_model.h"
#include "theme/app_theme.h"
#include "ui/kit/virtual_list.h"

namespace vessa::ui {

class UnifiedOverlay;
class UnifiedOverlayContext;

// One idea, painted: its icons and text above the age of its last change,
// on a rounded panel, highlighted while the launcher turns it into a
// session. One widget whose texts are laid out once per width, so a strip
// of many cards is cheap to build. Takes the focus; Enter or a tap uses it;
// the context-menu key, Shift+F10, a secondary click or a long press asks
// for its actions. Its accessible name is its text, its description the age.
class IdeaCardView : public Gtk::EventBox {
 public:
  IdeaCardView(IdeaCard card, std::function<AppTheme()> theme, std::function<void(const std::string&)> use,
               std::function<void(const std::string&)> openActions);
  ~IdeaCardView() override;

  const IdeaCard& card() const { return card_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  struct Layouts;
  struct Placement;

  Layouts& layouts() const;
  // The marks and where the text starts; the line at least as tall as them.
  Placement placeMarks() const;
  Placement placeAt(int width) const;
  void use();
  void openActions();

  IdeaCard card_;
  std::function<AppTheme()> theme_;
  std::function<void(const std::string&)> use_;
  std::function<void(const std::string&)> openActions_;
  mutable std::unique_ptr<Layouts> layouts_;
  // The width last laid out for, asked again when a size comes without one.
  mutable int laidOutWidth_ = 400;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool pressed_ = false;
  bool longPressed_ = false;
  bool hovered_ = false;
  WeakRefFactory<IdeaCardView> weak_{this};
};

// "3 ideas, 1 pinned" with a chevron; pressing it collapses or opens the
// strip.
class IdeasSummaryRowView : public Gtk::Button {
 public:
  IdeasSummaryRowView(IdeasSummaryRow row, std::function<AppTheme()> theme);

  const IdeasSummaryRow& row() const { return row_; }
  Gtk::Label& text() { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  IdeasSummaryRow row_;
  std::function<AppTheme()> theme_;
  Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label text_;
  Gtk::Label chevron_;
};

// The ideas saved in the launcher's project, above its composer: the other
// ideas, then the pinned ones, then the summary row, in a list that starts
// at its bottom end, goes back there whenever the ideas change and centres
// what is shorter than itself. Only the cards in view and a little around
// them are built; the others as they scroll into view or the focus reaches
// them. Takes no space while the project has no ideas. A tap hands the idea
// to `useIdea`; the actions open in `overlay`.
class IdeasStrip : public Gtk::Box {
 public:
  IdeasStrip(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
             UnifiedOverlay& overlay, std::string projectId, IdeasStripModel::UseIdea useIdea);
  ~IdeasStrip() override;

  IdeasStripModel& model() { return model_; }
  // The built cards, top to bottom.
  std::vector<IdeaCardView*> cards() const;
  IdeaCardView* cardOf(const std::string& ideaId) const;
  IdeasSummaryRowView* summaryRow() const;
  // Row 0 is the summary row, row 1 the card right above it, and so on up.
  VirtualList& list() { return list_; }
  // Asks for the idea's actions as a long press would.
  void openActions(const std::string& ideaId);

 private:
  // A row of the list: the summary row or a card, keyed anew whenever what
  // it shows changes, so a changed card is built again and the others stay.
  struct Row {
    std::string key;
    std::optional<IdeaCard> card;
  };

  void refresh();
  Gtk::Widget* buildRow(int index);
  // Scrolls a card that took the focus fully into view.
  void reveal(const std::string& rowKey);

  std::function<AppTheme()> theme_;
  std::shared_ptr<UnifiedOverlayContext> overlays_;
  IdeasStripModel model_;
  VirtualList list_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, int> rowIndex_;
  std::optional<IdeasSummaryRow> summary_;
  std::string summaryKey_;
  int nextKey_ = 0;
  ListenerRegistration listening_;
  WeakRefFactory<IdeasStrip> weak_{this};
};

}  // namespace vessa::ui
