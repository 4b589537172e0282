#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/host_setup/setup_assistant_steps.h"
#include "domain/host_setup/setup_checks.h"
#include "state/setup_assistant/setup_assistant_model.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa::ui {

class UnifiedOverlayContext;

// One dot per step; the current one is drawn long in the primary colour and
// the change of length animates.
class SetupStepDots : public Gtk::DrawingArea {
 public:
  explicit SetupStepDots(std::function<AppTheme()> theme);
  ~SetupStepDots() override;
  void setSteps(int count, int current);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double progress() const;

  std::function<AppTheme()> theme_;
  int count_ = 0;
  int current_ = 0;
  int previous_ = -1;
  gint64 startedAt_ = 0;
  guint tick_ = 0;
};

// The host setup assistant over the whole window: a dimmed backdrop that
// takes every click, and a card with the step dots, the step and its
// buttons. Lives while the assistant is shown.
class SetupAssistantOverlay : public Gtk::EventBox {
 public:
  SetupAssistantOverlay(ProviderContainer& container, const SetupStepContext& context,
                        std::vector<SetupAssistantStep> steps = setupAssistantStepsFor());
  ~SetupAssistantOverlay() override;

  SetupAssistantModel& model() { return *model_; }
  // The card, for pictures of it alone.
  Gtk::Widget& card();
  // The step's view, once the change of step has ended.
  Gtk::Widget* stepBody() const { return body_; }
  bool changingStep() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_scroll_event(GdkEventScroll* event) override;

 private:
  // What a step view is built from; the view is built again only when it
  // changes.
  struct BodyInputs {
    std::vector<std::optional<SetupCheck>> checks;
    std::vector<int> values;
    bool operator==(const BodyInputs&) const = default;
  };
  class Card;

  void onModelChanged();
  void showStep(bool animate);
  void refreshBody();
  void drawHeader();
  void drawActions();
  BodyInputs inputsOf(SetupAssistantStep kind) const;
  Gtk::Widget* buildBody(SetupAssistantStep kind);
  void slideIn(Gtk::Widget& page);
  void dropHiddenPages();

  ProviderContainer& container_;
  SetupStepContext context_;
  std::shared_ptr<UnifiedOverlayContext> dialogs_;
  std::unique_ptr<SetupAssistantModel> model_;
  std::unique_ptr<Card> card_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 20};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 12};
  SetupStepDots dots_;
  Gtk::Label stepLabel_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Stack stack_;
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL, 8};
  int shownStep_ = -1;
  int pages_ = 0;
  Gtk::Box* page_ = nullptr;
  Gtk::Widget* body_ = nullptr;
  std::function<void()> refreshView_;
  std::optional<BodyInputs> bodyInputs_;
  guint slideTick_ = 0;
  sigc::connection firstFrame_;
  sigc::connection transition_;
};

}  // namespace vessa::ui
