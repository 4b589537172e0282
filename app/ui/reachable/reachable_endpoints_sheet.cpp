/*
 * Edits a device's list of external addresses in a sheet with two pages, the list and a form for
 * one entry. A shared ReachableEndpointsEditor holds the state: clicks and typing go to it, its
 * change callback runs refresh(), and refresh() writes the new model into the widgets. Saving and
 * removing run in static coroutines that own the editor but hold the view weakly, so they can
 * finish after the sheet has closed. showReachableEndpointsSheet ties these together and decides
 * whether the list may be edited.
 */
#include "ui/reachable/reachable_endpoints_sheet.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/reachable/device_reachable_endpoints_save.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/segmented_control.h"

namespace vessa::ui {

namespace {

enum class TextRole { title, body, small };

void style(Gtk::Label& label, const AppTheme& theme, TextRole role, Argb color) {
  switch (role) {
    case TextRole::title:
      setLabelAttributes(label, KitTextStyle{theme.fontFamily, 15, 500, 1.3}, color);
      break;
    case TextRole::body:
      setLabelAttributes(label, KitTextStyle{theme.fontFamily, 13, 400, 0}, color);
      break;
    case TextRole::small:
      setLabelAttributes(label, KitTextStyle{theme.fontFamily, 11, 500, 0}, color);
      break;
  }
  label.set_xalign(0);
}

// Breaks between words where possible and inside a word that is wider than the line, as a long
// host name can be.
void wrapping(Gtk::Label& label) {
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
}

// An error line under its field: shown only while there is an error.
void showError(Gtk::Label& label, const std::optional<std::string>& error) {
  label.set_text(error.value_or(""));
  label.set_visible(error.has_value());
}

}  // namespace

// Builds both pages in full once; afterwards refresh() only fills and toggles them, apart from the
// list rows, which showRows() creates.
ReachableEndpointsEditorView::ReachableEndpointsEditorView(FrameContext context,
                                                           std::shared_ptr<ReachableEndpointsEditor> editor)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      context_(std::move(context)),
      texts_(context_.l10n.l10n()),
      editor_(std::move(editor)) {
  set_name("reachable-endpoints-editor");
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  const auto& texts = *texts_;
  const Argb muted = withOpacity(scheme.onSurface, 0.6);

  empty_.set_text(std::string(texts.reachableEndpointsEmpty()));
  style(empty_, theme, TextRole::body, withOpacity(scheme.onSurface, 0.7));
  full_.set_name("reachable-endpoints-full");
  style(full_, theme, TextRole::small, muted);
  wrapping(full_);
  readOnly_.set_name("reachable-endpoints-read-only");
  style(readOnly_, theme, TextRole::small, muted);
  wrapping(readOnly_);
  add_ = Gtk::make_managed<AppActionButton>(std::string(texts.reachableEndpointsAdd()), ActionStyle::normal,
                                            context_.theme, KitIcon::add);
  add_->set_name("reachable-endpoints-add");
  setAccessibleId(*add_, "reachable-endpoints-add");
  add_->set_halign(Gtk::ALIGN_START);
  // Only the editor is told. The form appears when its change callback runs refresh().
  add_->signal_clicked().connect([this] { editor_->startAdd(); });
  listPage_.pack_start(empty_, Gtk::PACK_SHRINK);
  listPage_.pack_start(rows_, Gtk::PACK_SHRINK);
  listPage_.pack_start(*add_, Gtk::PACK_SHRINK);
  listPage_.pack_start(full_, Gtk::PACK_SHRINK);
  listPage_.pack_start(readOnly_, Gtk::PACK_SHRINK);

  formTitle_.set_name("reachable-endpoint-form-title");
  style(formTitle_, theme, TextRole::title, scheme.onSurface);
  // Sets up one field and packs it as label, entry, helper and error, in that order. The name
  // "reachable-endpoint-host" gives its error line "reachable-endpoint-host-error". The lambda
  // captures locals by reference, so it may only be used within this constructor.
  auto field = [&](Gtk::Label& label, std::string_view text, Gtk::Entry& entry, const char* name, Gtk::Label& helper,
                   std::string_view helperText, Gtk::Label& error) {
    label.set_text(std::string(text));
    style(label, theme, TextRole::small, muted);
    label.set_margin_top(6);
    entry.set_name(name);
    // The visible label is a separate widget, so the entry carries the same text as its own
    // accessible name.
    entry.get_accessible()->set_name(std::string(text));
    // Enter is left to the activate handlers below and does not also trigger a default button of
    // the window.
    entry.set_activates_default(false);
    helper.set_text(std::string(helperText));
    style(helper, theme, TextRole::small, muted);
    wrapping(helper);
    error.set_name(std::string(name) + "-error");
    style(error, theme, TextRole::small, scheme.error);
    wrapping(error);
    for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&label), static_cast<Gtk::Widget*>(&entry),
                              static_cast<Gtk::Widget*>(&helper), static_cast<Gtk::Widget*>(&error)}) {
      formPage_.pack_start(*part, Gtk::PACK_SHRINK);
    }
  };
  formPage_.pack_start(formTitle_, Gtk::PACK_SHRINK);
  field(hostLabel_, texts.reachableEndpointHostLabel(), host_, "reachable-endpoint-host", hostHelper_,
        texts.reachableEndpointHostHelper(), hostError_);
  field(portLabel_, texts.reachableEndpointPortLabel(), port_, "reachable-endpoint-port", portHelper_,
        texts.reachableEndpointPortHelper(), portError_);
  // Only a hint for input methods and on-screen keyboards: other characters can still be entered
  // and reach setPort as text.
  port_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  host_.signal_changed().connect([this] {
    // showForm() sets writing_ while it fills the fields, so its own writes are not sent back to
    // the editor as user input.
    if (!writing_) editor_->setHost(host_.get_text());
  });
  port_.signal_changed().connect([this] {
    if (!writing_) editor_->setPort(port_.get_text());
  });
  // Enter in either field takes the same path as the save button.
  host_.signal_activate().connect([this] { submit(); });
  port_.signal_activate().connect([this] { submit(); });

  transportLabel_.set_text(std::string(texts.reachableEndpointTransportLabel()));
  style(transportLabel_, theme, TextRole::small, muted);
  transportLabel_.set_margin_top(6);
  // The values are the identifiers the draft stores and showForm() selects by; only the labels are
  // translated. The initial "ssh" gives way to the draft's transport when a form is shown.
  transport_ = Gtk::make_managed<AppSegmentedControl>(
      std::vector<AppSegmentedSegment>{{.value = "ssh", .label = std::string(texts.reachableEndpointTransportSsh())},
                                       {.value = "app_auth_tcp_v1",
                                        .label = std::string(texts.reachableEndpointTransportApp())}},
      "ssh", [this](const std::string& value) { editor_->setTransport(value); }, context_.theme);
  transport_->set_name("reachable-endpoint-transport");
  transport_->set_halign(Gtk::ALIGN_START);
  routeClassLabel_.set_text(std::string(texts.reachableEndpointRouteClassLabel()));
  style(routeClassLabel_, theme, TextRole::small, muted);
  routeClassLabel_.set_margin_top(6);
  // Works like the transport control: the identifier goes to the editor, and the draft's route
  // class is selected whenever the form is shown.
  routeClass_ = Gtk::make_managed<AppSegmentedControl>(
      std::vector<AppSegmentedSegment>{
          {.value = "public_direct", .label = reachableRouteClassText(texts, "public_direct")},
          {.value = "user_relay", .label = reachableRouteClassText(texts, "user_relay")}},
      "public_direct", [this](const std::string& value) { editor_->setRouteClass(value); }, context_.theme);
  routeClass_->set_name("reachable-endpoint-route-class");
  routeClass_->set_halign(Gtk::ALIGN_START);
  duplicateError_.set_name("reachable-endpoint-duplicate");
  style(duplicateError_, theme, TextRole::small, scheme.error);
  wrapping(duplicateError_);
  duplicateError_.set_margin_top(6);
  formPage_.pack_start(transportLabel_, Gtk::PACK_SHRINK);
  formPage_.pack_start(*transport_, Gtk::PACK_SHRINK);
  formPage_.pack_start(routeClassLabel_, Gtk::PACK_SHRINK);
  formPage_.pack_start(*routeClass_, Gtk::PACK_SHRINK);
  formPage_.pack_start(duplicateError_, Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_margin_top(10);
  buttons->set_halign(Gtk::ALIGN_END);
  cancel_ = Gtk::make_managed<AppActionButton>(std::string(texts.commonCancel()), ActionStyle::transparent,
                                               context_.theme);
  cancel_->set_name("reachable-endpoint-cancel");
  // Leaving the form is the editor's change too; the list returns through refresh().
  cancel_->signal_clicked().connect([this] { editor_->cancelForm(); });
  save_ = Gtk::make_managed<AppActionButton>(std::string(texts.sessionSave()), ActionStyle::primary, context_.theme);
  save_->set_name("reachable-endpoint-save");
  setAccessibleId(*save_, "reachable-endpoint-save");
  save_->signal_clicked().connect([this] { submit(); });
  buttons->pack_start(*cancel_, Gtk::PACK_SHRINK);
  buttons->pack_start(*save_, Gtk::PACK_SHRINK);
  formPage_.pack_start(*buttons, Gtk::PACK_SHRINK);

  pack_start(listPage_, Gtk::PACK_SHRINK);
  pack_start(formPage_, Gtk::PACK_SHRINK);
  // Has to come before the no-show-all flags below: a flagged page would be skipped along with its
  // children, and would later appear empty.
  show_all_children();
  // Each part shows as the model says; showing the sheet leaves them so.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&listPage_, &formPage_, &empty_, &full_, &readOnly_,
                                                               add_, &hostError_, &portError_, &duplicateError_}) {
    part->set_no_show_all(true);
  }
  // The callback captures this, so it is registered once the widgets exist and taken back in the
  // destructor.
  editor_->onChanged([this] { refresh(); });
  refresh();
}

// The editor is shared and can outlive the view, for instance while a save is still running.
// Without this reset its next change would call refresh() on a destroyed view.
ReachableEndpointsEditorView::~ReachableEndpointsEditorView() { editor_->onChanged(nullptr); }

void ReachableEndpointsEditorView::refresh() {
  // Each refresh starts from a fresh model, so the widgets never have to be read back to learn the
  // state.
  const auto model = editor_->model();
  // Exactly one of the two pages is visible, depending on whether the model has a form.
  listPage_.set_visible(!model.form);
  formPage_.set_visible(model.form.has_value());
  if (model.form) {
    showForm(*model.form);
    // The list page is hidden now and keeps its old contents; the refresh that closes the form
    // brings them up to date.
    return;
  }
  empty_.set_visible(model.showsEmpty);
  // A read-only list has no add button at all; otherwise the button stays visible and canAdd
  // decides whether it can be pressed.
  add_->set_visible(!model.readOnly);
  add_->set_sensitive(model.canAdd);
  full_.set_text(model.fullNotice.value_or(""));
  full_.set_visible(model.fullNotice.has_value());
  readOnly_.set_text(model.readOnlyNotice.value_or(""));
  readOnly_.set_visible(model.readOnlyNotice.has_value());
  showRows(model);
}

void ReachableEndpointsEditorView::showRows(const ReachableEndpointsEditorModel& model) {
  // A running save takes the edit and remove buttons away just as a read-only list does.
  const bool editable = !model.readOnly && !model.saving;
  // Skips the rebuild when neither the rows nor their editability changed, which also keeps text
  // selected in a row. With readOnly false and saving true, editable is false and shownReadOnly_
  // becomes true, so the rows are rebuilt without buttons, and again with them once saving ends.
  if (shownRows_ == model.rows && shownReadOnly_ == !editable) return;
  shownRows_ = model.rows;
  shownReadOnly_ = !editable;
  // The rows are managed: taken out, they go.
  for (auto* row : rows_.get_children()) rows_.remove(*row);
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  const auto& texts = *texts_;
  for (std::size_t index = 0; index < model.rows.size(); ++index) {
    const auto& row = model.rows[index];
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* words = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* text = Gtk::make_managed<Gtk::Label>(row.text);
    text->set_name("reachable-endpoint");
    // Lets the user select and copy the address.
    text->set_selectable(true);
    wrapping(*text);
    style(*text, theme, TextRole::title, scheme.onSurface);
    auto* kind = Gtk::make_managed<Gtk::Label>(row.routeClass);
    style(*kind, theme, TextRole::small, withOpacity(scheme.onSurface, 0.6));
    words->pack_start(*text, Gtk::PACK_SHRINK);
    words->pack_start(*kind, Gtk::PACK_SHRINK);
    line->pack_start(*words, Gtk::PACK_EXPAND_WIDGET);
    if (editable) {
      // The buttons are numbered by position from 0, so the first row has
      // "reachable-endpoint-edit-0".
      const std::string number = std::to_string(index);
      auto* edit = Gtk::make_managed<AppActionButton>(std::string(texts.reachableEndpointEditTitle()),
                                                      ActionStyle::transparent, context_.theme, KitIcon::edit, true);
      edit->set_name("reachable-endpoint-edit-" + number);
      edit->set_valign(Gtk::ALIGN_CENTER);
      // The captured index is the position at build time. It keeps matching because a changed list
      // of rows rebuilds all of them.
      edit->signal_clicked().connect([this, index] { editor_->startEdit(index); });
      auto* remove = Gtk::make_managed<AppActionButton>(std::string(texts.reachableEndpointRemove()),
                                                        ActionStyle::transparent, context_.theme,
                                                        KitIcon::deleteOutline, true);
      remove->set_name("reachable-endpoint-remove-" + number);
      remove->set_valign(Gtk::ALIGN_CENTER);
      // Removal asks first, while editing opens the form at once.
      remove->signal_clicked().connect([this, index] { confirmRemove(index); });
      line->pack_start(*edit, Gtk::PACK_SHRINK);
      line->pack_start(*remove, Gtk::PACK_SHRINK);
    }
    rows_.pack_start(*line, Gtk::PACK_SHRINK);
  }
  rows_.show_all();
}

void ReachableEndpointsEditorView::showForm(const ReachableEndpointFormModel& form) {
  formTitle_.set_text(form.title);
  // Held during both writes, since set_text emits the changed signal the constructor listens to.
  writing_ = true;
  // Text the user has just typed already equals the draft and is left alone, together with its
  // cursor. Only a differing text is written, as when the form opens for another entry.
  if (host_.get_text() != form.draft.host) host_.set_text(form.draft.host);
  if (port_.get_text() != form.draft.port) port_.set_text(form.draft.port);
  // Has to be cleared again, or later typing would no longer reach the editor.
  writing_ = false;
  transport_->setSelected(form.draft.transport);
  routeClass_->setSelected(form.draft.routeClass);
  showError(hostError_, form.hostError);
  showError(portError_, form.portError);
  showError(duplicateError_, form.duplicateError);
  // Pressable while the form holds an error: a press shows every error.
  save_->setDimmed(!form.canSubmit);
}

// Hands over a share of the editor and a weak reference, never this, so the save does not depend
// on the view.
void ReachableEndpointsEditorView::submit() { spawn(submitEndpoint(editor_, weak_.weakRef()), "save external address"); }

void ReachableEndpointsEditorView::confirmRemove(std::size_t index) {
  const auto model = editor_->model();
  // The model is read anew at the click, and an index past its end stops here without a question.
  if (index >= model.rows.size()) return;
  spawn(removeEndpoint(editor_, weak_.weakRef(), context_, index, model.rows[index]), "remove external address");
}

// The wording comes from reachableEndpointsSaveText; here any outcome other than saved is shown as
// an error.
void ReachableEndpointsEditorView::told(ReachableEndpointsSaveOutcome outcome) {
  const std::string text = reachableEndpointsSaveText(*texts_, outcome);
  if (outcome == ReachableEndpointsSaveOutcome::saved) {
    AppSnackBars::showSuccess(context_.overlay.slot(), text);
  } else {
    AppSnackBars::showError(context_.overlay.slot(), text);
  }
}

// The editor is passed by value, so the coroutine's share keeps it alive until the save has
// finished, even if the sheet closes first.
Task<void> ReachableEndpointsEditorView::submitEndpoint(std::shared_ptr<ReachableEndpointsEditor> editor,
                                                        WeakRef<ReachableEndpointsEditorView> view) {
  Task<std::optional<ReachableEndpointsSaveOutcome>> saving = editor->submit();
  const auto outcome = co_await std::move(saving);
  // No outcome means there is nothing to report. A view that has gone is not told either, so
  // closing the sheet early also drops the message.
  if (auto* shown = view.get(); shown != nullptr && outcome) shown->told(*outcome);
}

// The context and the row are copies, because the view they came from may be destroyed while the
// question is open.
Task<void> ReachableEndpointsEditorView::removeEndpoint(std::shared_ptr<ReachableEndpointsEditor> editor,
                                                        WeakRef<ReachableEndpointsEditorView> view,
                                                        FrameContext context, std::size_t index,
                                                        ReachableEndpointRowModel row) {
  const auto texts = context.l10n.l10n();
  OverlayOptions options;
  options.asDialog = true;
  // Title and text come from the row as it was when the button was pressed.
  options.title = row.removeTitle;
  options.description = row.removeBody;
  options.actions = UnifiedOverlay::confirmActions(*texts, context.theme, std::string(texts->reachableEndpointRemove()),
                                                   std::nullopt, true);
  options.actionsAlignment = ActionsAlignment::end;
  auto closed = context.overlay.show(std::move(options));
  const std::optional<std::string> answer = co_await closed;
  // A dismissed dialog gives an empty answer, which compares unequal to overlayConfirmed and so
  // counts as a no. The removal is also dropped if the view went away while the question was open.
  if (answer != std::string(overlayConfirmed) || !view) co_return;
  Task<std::optional<ReachableEndpointsSaveOutcome>> removing = editor->remove(index);
  const auto outcome = co_await std::move(removing);
  // The view is looked up again, since it can also go during the removal itself.
  if (auto* shown = view.get(); shown != nullptr && outcome) shown->told(*outcome);
}

Task<void> showReachableEndpointsSheet(FrameContext context, std::vector<ReachableEndpoint> endpoints,
                                       std::string installationId) {
  const auto texts = context.l10n.l10n();
  // Read once, so readOnly is settled when the sheet opens; an id that becomes known later does
  // not unlock this sheet.
  const auto installation = context.container.read(installationIdProvider);
  const auto* own = installation.valueOrNull();
  // Until this installation's id is known every list counts as another's.
  const bool readOnly = own == nullptr || *own != installationId;
  auto& container = context.container;
  // The container is held by reference and must outlive the editor that stores this function; the
  // installation id is copied.
  auto save = [&container, installationId](std::vector<ReachableEndpoint> list) {
    return saveDeviceReachableEndpoints(container, installationId, std::move(list));
  };
  // The editor is shared between this coroutine, the view and any running save or removal.
  auto editor = std::make_shared<ReachableEndpointsEditor>(texts, std::move(endpoints), readOnly, std::move(save));
  auto* view = Gtk::make_managed<ReachableEndpointsEditorView>(context, editor);
  // Replaces the general name set in the constructor, so the sheet can be told apart by device:
  // the id "a1" gives "reachable-endpoints-a1".
  view->set_name("reachable-endpoints-" + installationId);
  setAccessibleId(*view, "reachable-endpoints-sheet");
  view->show();

  OverlayOptions options;
  options.title = std::string(texts->reachableEndpointsTitle());
  options.description = std::string(texts->reachableEndpointsDescription());
  options.content = heightFollowingWidth(*view);
  options.actions = {UnifiedOverlay::cancelAction(*texts, context.theme, std::string(texts->commonOk()))};
  options.captureKey = "reachable-endpoints-sheet";
  // Escape steps back from the form to the list first.
  options.onBack = [weak = std::weak_ptr<ReachableEndpointsEditor>(editor)] {
    // The weak pointer keeps the overlay's options from extending the editor's life. False means
    // there was no form to leave; true means the step back was used up here.
    auto open = weak.lock();
    if (!open || !open->model().form) return false;
    open->cancelForm();
    return true;
  };
  auto closed = context.overlay.show(std::move(options));
  // While it waits, this coroutine keeps its own share of the editor.
  co_await closed;
}

}  // namespace vessa::ui
