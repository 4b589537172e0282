/*
 * Builds the rename dialog from a view bound to a shared SessionRenameForm and shows it on the
 * overlay. Save and Enter hand the typed text to the form, which answers through two callbacks:
 * onChanged redraws the busy and error state, and onSaved closes the dialog. The returned future
 * completes when the overlay's own future does, whether by Cancel or after a save.
 */
#include "ui/session_list/session_rename_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <utility>

#include "state/session_list/session_rename_form.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

constexpr int kButtonsGap = 12;
constexpr int kFieldToButtons = 24;

// Draws the form; the form outlives it while a save runs on.
class SessionRenameFormView : public Gtk::Box {
 public:
  SessionRenameFormView(std::shared_ptr<SessionRenameForm> form, std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), form_(std::move(form)) {
    set_name("session-rename-form");
    label_.set_text("Session name");
    label_.set_xalign(0);
    label_.set_mnemonic_widget(field_);
    field_.set_text(form_->initialName());
    field_.set_activates_default(false);
    field_.get_accessible()->set_name("Session name");
    error_.set_name("session-rename-error");
    error_.set_xalign(0);
    error_.set_line_wrap(true);
    // The line limit needs wrapping and ellipsizing both on; together they cut a long reason after
    // three lines.
    error_.set_lines(3);
    error_.set_ellipsize(Pango::ELLIPSIZE_END);
    error_.set_no_show_all(true);
    buttons_.set_halign(Gtk::ALIGN_CENTER);
    buttons_.set_selection_mode(Gtk::SELECTION_NONE);
    buttons_.set_column_spacing(kButtonsGap);
    buttons_.set_row_spacing(kButtonsGap);
    buttons_.set_homogeneous(false);
    // At most two buttons share a line, and a narrow dialog can put Save below Cancel.
    buttons_.set_max_children_per_line(2);
    auto* cancel = Gtk::make_managed<AppActionButton>("Cancel", ActionStyle::normal, theme);
    cancel->set_name("session-rename-cancel");
    // Cancel only closes the route; it does not tell the form to stop a save that is under way.
    cancel->signal_clicked().connect([this] { UnifiedOverlay::closeRouteOf(*this, std::nullopt); });
    save_ = Gtk::make_managed<AppActionButton>(form_->primaryLabel(), ActionStyle::primary, theme);
    save_->set_name("session-rename-save");
    save_->signal_clicked().connect([this] { form_->submit(field_.get_text().raw()); });
    field_.signal_activate().connect([this] { form_->submit(field_.get_text().raw()); });
    buttons_.add(*cancel);
    buttons_.add(*save_);
    // The overlay focuses the first focusable widget, which is to be the
    // name field, not the flow box's slots around the buttons.
    for (auto* slot : buttons_.get_children()) slot->set_can_focus(false);
    pack_start(label_, Gtk::PACK_SHRINK);
    pack_start(field_, Gtk::PACK_SHRINK);
    pack_start(error_, Gtk::PACK_SHRINK);
    spacer_.set_size_request(-1, kFieldToButtons);
    pack_start(spacer_, Gtk::PACK_SHRINK);
    pack_start(buttons_, Gtk::PACK_SHRINK);
    // Both callbacks hold a plain this, while the form is shared and can live longer than the
    // view. The destructor therefore has to clear them, or a save ending later would call into a
    // destroyed widget.
    form_->onChanged = [this] { refresh(); };
    form_->onSaved = [this] { UnifiedOverlay::closeRouteOf(*this, std::nullopt); };
    show_all();
  }
  ~SessionRenameFormView() override {
    form_->onChanged = nullptr;
    form_->onSaved = nullptr;
  }

 private:
  void refresh() {
    // While a save runs, neither Enter in the field nor the Save button can submit again; Cancel
    // stays usable.
    field_.set_sensitive(!form_->saving());
    save_->setLabel(form_->primaryLabel());
    save_->set_sensitive(!form_->saving());
    error_.set_text(form_->error().value_or(""));
    error_.set_visible(form_->error().has_value());
  }

  std::shared_ptr<SessionRenameForm> form_;
  Gtk::Label label_;
  Gtk::Entry field_;
  Gtk::Label error_;
  Gtk::Box spacer_;
  Gtk::FlowBox buttons_;
  AppActionButton* save_ = nullptr;
};

// Drops the overlay's string result so that callers get a plain completion. The future is taken by
// value, which keeps it alive in the coroutine's frame during the wait.
Task<void> waitClosed(Future<std::optional<std::string>> closed) { co_await closed; }

}  // namespace

Future<void> showSessionRenameDialog(FrameContext& context, std::string initialName,
                                     std::function<Task<void>(std::string)> save) {
  auto form = SessionRenameForm::create(std::move(initialName), std::move(save));
  OverlayOptions options;
  options.title = "Rename session";
  options.content = Gtk::make_managed<SessionRenameFormView>(std::move(form), context.theme);
  return waitClosed(context.overlay.show(std::move(options))).start();
}

}  // namespace vessa::ui
