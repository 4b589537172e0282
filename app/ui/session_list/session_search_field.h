#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/session_list/project_key.h"
#include "l10n/l10n_context.h"
#include "state/session_search/session_search_field_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;
class OpBarGroup;

// The rounded box a search is typed in: the search icon, the text and, while
// in use, the button that clears it.
class SessionSearchBox : public Gtk::EventBox {
 public:
  SessionSearchBox(const AppLocalizations& texts, std::function<AppTheme()> theme);

  Gtk::Entry& entry() { return entry_; }
  AppActionButton& clearButton() const { return *clear_; }
  void follow(const SessionSearchFieldModel& model);
  bool idleLook() const { return idle_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label icon_;
  Gtk::Entry entry_;
  Gtk::Box clearSlot_{Gtk::ORIENTATION_HORIZONTAL};
  AppActionButton* clear_ = nullptr;
  bool idle_ = true;
};

// The session list's search: a button on the operation bar that opens into
// the field, which sets the project's query 200 ms after the last key. On a
// side rail the field floats beside the button.
class SessionSearchField : public Gtk::Stack {
 public:
  SessionSearchField(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                     ProjectKey project);
  ~SessionSearchField() override;

  void setProject(ProjectKey project);
  const SessionSearchFieldModel& model() const { return *model_; }
  AppActionButton& searchButton() const { return *button_; }
  SessionSearchBox& box() const { return *box_; }
  bool floating() const { return popover_ != nullptr && popover_->get_visible(); }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;
  void on_parent_changed(Gtk::Widget* previousParent) override;

 private:
  void expand();
  void clear();
  void showModel();
  void followSide();
  void placeBox(bool floating);

  std::unique_ptr<SessionSearchFieldModel> model_;
  ListenerRegistration changed_;
  OpBarGroup* group_ = nullptr;
  AppActionButton* button_ = nullptr;
  // Moves between the stack and the floating popover.
  SessionSearchBox* box_ = nullptr;
  // Destroyed by GTK with the button it points at.
  Gtk::Popover* popover_ = nullptr;
  bool settingText_ = false;
  WeakRefFactory<SessionSearchField> weak_{this};
};

}  // namespace vessa::ui
