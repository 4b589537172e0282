#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/projects/ideas_strip_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;
class UnifiedOverlayContext;

// One idea: its icons and text above the age of its last change, on a
// rounded panel, highlighted while the launcher turns it into a session.
// Takes the focus; Enter or a tap uses it; the context-menu key, Shift+F10,
// a secondary click or a long press asks for its actions. Its accessible
// name is its text, its description the age.
class IdeaCardView : public Gtk::EventBox {
 public:
  IdeaCardView(IdeaCard card, std::function<AppTheme()> theme, std::function<void(const std::string&)> use,
               std::function<void(const std::string&)> openActions);
  ~IdeaCardView() override;

  const IdeaCard& card() const { return card_; }
  Gtk::Label& text() { return text_; }
  Gtk::Label& detail() { return detail_; }
  // The pin mark's glyph label, null when the idea does not count as pinned.
  Gtk::Label* pinMark() const { return pinMark_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  void use();
  void openActions();

  IdeaCard card_;
  std::function<AppTheme()> theme_;
  std::function<void(const std::string&)> use_;
  std::function<void(const std::string&)> openActions_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label ideaMark_;
  Gtk::Label* pinMark_ = nullptr;
  Gtk::Label text_;
  Gtk::Label detail_;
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
// ideas, then the pinned ones, then the summary row, in a scroll area that
// stays at its bottom end and centres what is shorter than itself. Takes no
// space while the project has no ideas. A tap hands the idea to `useIdea`;
// the actions open in `overlay`.
class IdeasStrip : public Gtk::Box {
 public:
  IdeasStrip(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
             UnifiedOverlay& overlay, std::string projectId, IdeasStripModel::UseIdea useIdea);
  ~IdeasStrip() override;

  IdeasStripModel& model() { return model_; }
  // The shown cards, top to bottom.
  const std::vector<IdeaCardView*>& cards() const { return cards_; }
  IdeaCardView* cardOf(const std::string& ideaId) const;
  IdeasSummaryRowView* summaryRow() const { return summary_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  // Asks for the idea's actions as a long press would.
  void openActions(const std::string& ideaId);

 private:
  void rebuild();
  void keepBottom();

  std::function<AppTheme()> theme_;
  std::shared_ptr<UnifiedOverlayContext> overlays_;
  IdeasStripModel model_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  std::vector<IdeaCardView*> cards_;
  IdeasSummaryRowView* summary_ = nullptr;
  ListenerRegistration listening_;
  sigc::connection pendingScroll_;
  WeakRefFactory<IdeasStrip> weak_{this};
};

}  // namespace vessa::ui
