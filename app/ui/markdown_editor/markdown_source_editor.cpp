/*
 * Runs the Markdown source field: it fills a GtkSourceView with the loaded text, reports edits to
 * MarkdownSourceEditorState and keeps a shared session in step through MarkdownCollabBinding.
 * State changes come back through onStateChanged, which swaps spinner, error and field. Edits pass
 * through onBufferChanged, which `filling_` and `applying_` silence while the code itself works on
 * the buffer. Formatting tools, headings, dictation and images become commands on UTF-16 text,
 * which apply() turns into one small buffer edit. Work that ends later, such as the insert sheet,
 * finds the editor through a weak reference.
 */
#include "ui/markdown_editor/markdown_source_editor.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtksourceview/gtksource.h>
#include <pangomm/fontdescription.h>

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "core/text/utf16.h"
#include "domain/vessa_crdt/collab_text.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "domain/markdown_editor/markdown_image_edits.h"
#include "domain/markdown_editor/markdown_source_commands.h"
#include "domain/voice_input/voice_transcript.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/file_dock.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/markdown_editor/markdown_collab_binding.h"
#include "state/markdown_editor/markdown_insert_sheet_model.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/kit/action_button.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/markdown_editor/markdown_highlight_tags.h"
#include "ui/markdown_editor/markdown_image_drop_region.h"
#include "ui/markdown_editor/markdown_insert_sheet.h"
#include "ui/markdown_editor/remote_caret_layer.h"
#include "ui/voice_input/voice_input_button.h"

namespace vessa::ui {
namespace {

constexpr double kBodySize = 14;
constexpr double kSmallBodySize = 12;
constexpr int kMaxTextWidth = 900;
constexpr int kBarPadding = 16;

// Splits 0xAARRGGBB into parts from 0 to 1: 0xFF336699 gives red 51 / 255 = 0.2, green 0.4, blue
// 0.6 and alpha 1.
Gdk::RGBA rgbaOf(Argb color) {
  Gdk::RGBA rgba;
  rgba.set_rgba(((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, (color & 0xff) / 255.0,
                ((color >> 24) & 0xff) / 255.0);
  return rgba;
}

// The field's column: at most 900 wide, centred in what it is given.
class CappedColumn : public Gtk::EventBox {
 public:
  explicit CappedColumn(Gtk::Widget& child) {
    // Without a visible window of its own the child is placed in the parent window's coordinates,
    // which is why on_size_allocate starts from the allocation's own x.
    set_visible_window(false);
    add(child);
  }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    auto* child = get_child();
    if (child == nullptr || !child->get_visible()) return;
    Gtk::Allocation inner = allocation;
    // Given 1200 at x 10, the child gets 900 at 10 + 300 / 2 = 160; given 600, it gets the full
    // 600 at the same x.
    inner.set_width(std::min(allocation.get_width(), kMaxTextWidth));
    inner.set_x(allocation.get_x() + (allocation.get_width() - inner.get_width()) / 2);
    child->size_allocate(inner);
  }
};

// The buffer counts code points, the edits UTF-16 units.
int charOffsetOf(std::u16string_view text, std::size_t unit) {
  // In an "a", a surrogate pair and a "b", the "b" stands at unit 3 but at character 2, as the
  // pair is two units and one code point.
  return static_cast<int>(codePointsBeforeUnit(text, unit));
}

// A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
// unsigned number.
std::size_t unitOffsetOf(std::u16string_view text, int chars) {
  return unitAfterCodePoints(text, static_cast<std::size_t>(std::max(chars, 0)));
}

// The cast holds because editorBody makes the view with gtk_source_view_new, whose buffer is a
// GtkSourceBuffer. The pointer is borrowed from the view and must not be released.
GtkSourceBuffer* sourceBufferOf(Gtk::TextView& view) { return GTK_SOURCE_BUFFER(view.get_buffer()->gobj()); }

}  // namespace

// The text view as the live-editing binding reads and writes it: UTF-16
// offsets over the buffer's code points, the input method's preedit as the
// composition. GTK shows no preedit of its own until there is text in it,
// so a composition counts from its first character on.
class MarkdownSourceEditor::CollabField final : public MarkdownCollabField {
 public:
  // Binds a reference to the current text view, so `text_` must be set before this is built, and
  // this object must go before the view does; showBody keeps that order.
  explicit CollabField(MarkdownSourceEditor& editor) : editor_(editor), view_(*editor.text_) {}

  // The buffer changed: the text is read again when next asked for.
  void forgetText() { text_.reset(); }
  void setComposing(bool composing) { composing_ = composing; }

  std::u16string text() const override { return whole(); }

  MarkdownFieldSelection selection() const override {
    auto buffer = view_.get_buffer();
    auto insert = buffer->get_insert();
    auto bound = buffer->get_selection_bound();
    if (!insert || !bound) return {};
    // The selection-bound mark gives the base and the insert mark, the caret, gives the extent, so
    // a selection made backwards keeps its direction.
    const std::u16string& text = whole();
    return {static_cast<long>(unitOffsetOf(text, buffer->get_iter_at_mark(bound).get_offset())),
            static_cast<long>(unitOffsetOf(text, buffer->get_iter_at_mark(insert).get_offset()))};
  }

  bool composing() const override { return composing_; }

  // Brings the field to `next` by replacing just the part that differs. Filling the whole buffer
  // anew would throw the caret and the other marks out of the text around the change.
  void setValue(std::u16string_view next, MarkdownFieldSelection selection) override {
    // The running composition belongs to the text about to be replaced, so the input method is
    // reset before the buffer changes.
    if (composing_) {
      view_.reset_im_context();
      composing_ = false;
    }
    auto buffer = view_.get_buffer();
    // A copy and not a reference: the edit below makes the buffer signal a change, and forgetText
    // then drops the cached string that whole() refers to.
    const std::u16string current = whole();
    if (const auto edit = computeMinimalEdit(current, next)) {
      // Not a step of the field's own history: its undo would take back a
      // peer's text, and its stored offsets would no longer fit.
      auto* source = sourceBufferOf(view_);
      // The erase and the insert each signal a change. With the flag set onBufferChanged ignores
      // both, and the call after them reports the finished text once; otherwise the half-done text
      // between the two would be taken for an edit.
      editor_.applying_ = true;
      gtk_source_buffer_begin_not_undoable_action(source);
      auto from = buffer->get_iter_at_offset(charOffsetOf(current, edit->start));
      auto to = buffer->get_iter_at_offset(charOffsetOf(current, edit->start + edit->deleted));
      // Changing the buffer invalidates iterators, so the insert uses the one erase() returns and
      // not `from`.
      auto at = buffer->erase(from, to);
      buffer->insert(at, fromUtf16(edit->inserted));
      gtk_source_buffer_end_not_undoable_action(source);
      editor_.applying_ = false;
      editor_.onBufferChanged();
    }
    // A selection that is not valid leaves the caret where the edit put it.
    if (!selection.valid()) return;
    // select_range takes the caret's end first and the fixed end second, hence extent before base.
    // The offsets are counted in `next`, which is what the buffer holds by now.
    buffer->select_range(buffer->get_iter_at_offset(charOffsetOf(next, static_cast<std::size_t>(selection.extent))),
                         buffer->get_iter_at_offset(charOffsetOf(next, static_cast<std::size_t>(selection.base))));
  }

  bool hasFocus() const override { return view_.has_focus(); }
  void requestFocus() override { view_.grab_focus(); }
  void redraw() override { editor_.collabRedraw(); }

 private:
  // Converts the buffer once and keeps the result until forgetText, so repeated questions about
  // the caret do not convert the whole text each time. Hidden characters are included, to match
  // the buffer's own offsets. The reference is good until the next change of the buffer.
  const std::u16string& whole() const {
    if (!text_) text_ = toUtf16(std::string(view_.get_buffer()->get_text(true)));
    return *text_;
  }

  MarkdownSourceEditor& editor_;
  Gtk::TextView& view_;
  bool composing_ = false;
  mutable std::optional<std::u16string> text_;
};

MarkdownSourceEditor::MarkdownSourceEditor(ProviderContainer& container, std::function<AppTheme()> theme,
                                           L10nContext l10n, MarkdownSourceEditorInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      inputs_(std::move(inputs)),
      bodyHolder_(Gtk::ORIENTATION_VERTICAL),
      toolbarHolder_(Gtk::ORIENTATION_VERTICAL) {
  set_name("markdown-source-editor");
  bodyHolder_.set_name("markdown-source-body");
  toolbarHolder_.set_name("markdown-source-toolbar-place");
  // The callbacks handed to `state_` reach the editor through this reference, so one that is
  // called late finds no editor instead of a dangling pointer.
  const auto weak = weak_.weakRef();
  MarkdownSourceActions actions;
  actions.load = inputs_.loadBytes;
  actions.save = inputs_.onSave;
  actions.onExit = [weak] {
    if (auto* self = weak.get()) self->exitSoon();
  };
  actions.notify = [weak](MarkdownEditorNotice notice) {
    if (auto* self = weak.get()) self->notify(notice);
  };
  actions.confirmLeave = [weak] {
    auto* self = weak.get();
    // An editor that is gone answers false, the same as a user who chose to go on editing.
    return self != nullptr ? self->confirmLeave() : Future<bool>::fromValue(false);
  };
  state_ = std::make_unique<MarkdownSourceEditorState>(std::move(actions), inputs_.autosaveDelay);
  // A bare `this` is enough here because the destructor clears the callback before `state_` is
  // destroyed.
  state_->setOnChange([this] { onStateChanged(); });
  binding_ = std::make_unique<MarkdownCollabBinding>(*state_);
  bar_ = std::make_shared<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  bar_->set_name("markdown-source-bar");
  // The body and the bar are filled before place() puts them into a frame. Both need `binding_` or
  // `state_`, so those are made first.
  showBody();
  buildBar();
  place();
  // The voice button needs the window's overlay, which an editor made
  // before it is put in place finds only then.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    // buildBar sets `voiceShown_` once it finds an overlay, so later moves in the widget tree do
    // not build the bar again.
    if (!voiceShown_ && overlayAbove(*this) != nullptr) buildBar();
  });
  // Last, because starting may report changes, and onStateChanged needs the binding, the holders
  // and the bar in place.
  state_->start();
}

MarkdownSourceEditor::~MarkdownSourceEditor() {
  // Comes first, so callbacks that fire during the rest of the teardown no longer find the editor.
  weak_.invalidate();
  // The session is the host's; only this editor's hold on it ends.
  binding_.reset();
  // Goes after the binding, which was given a bare pointer to this field.
  collabField_.reset();
  // The field outlives this object a moment; its signals must not reach it.
  if (text_ != nullptr) {
    // Matches the handlers that editorBody connected with `this` as their data: "preedit-changed"
    // on the view and, in the next line, the two undo and redo notifications on the buffer.
    g_signal_handlers_disconnect_by_data(text_->gobj(), this);
    g_signal_handlers_disconnect_by_data(text_->get_buffer()->gobj(), this);
  }
  disarmGuard();
  // Cut off before the rest goes, so that a late change of state does not run onStateChanged on an
  // editor half destroyed.
  state_->setOnChange({});
  highlight_.reset();
  takeApart();
}

void MarkdownSourceEditor::setInputs(MarkdownSourceEditorInputs inputs) {
  // The comparisons have to come before the move, which overwrites the old inputs.
  const bool samePlace = inputs.bare == inputs_.bare && inputs.barSlot == inputs_.barSlot;
  const bool sameKey = inputs.leaveGuardKey == inputs_.leaveGuardKey;
  const bool sameCollab = inputs.collab == inputs_.collab;
  inputs_ = std::move(inputs);
  if (!sameCollab) binding_->syncCollab(inputs_.collab);
  // A guard under the old key is released at once; syncLeaveGuard then arms one under the new key
  // if a change is waiting. It runs after the session was passed on, because who owns the saving
  // decides whether a guard is needed.
  if (!sameKey) disarmGuard();
  syncLeaveGuard();
  // The bar is always rebuilt, as its title and callbacks may be new. place() moves the text field
  // to another frame, so it runs only when the bar's place has changed.
  buildBar();
  if (!samePlace) place();
}

// Changes the session alone: the body, the bar and the frame stay as they are. The same session
// given twice does nothing.
void MarkdownSourceEditor::setCollab(std::shared_ptr<MarkdownCollabSession> collab) {
  if (collab == inputs_.collab) return;
  inputs_.collab = std::move(collab);
  binding_->syncCollab(inputs_.collab);
  syncLeaveGuard();
}

// Armed while a change waits to reach the host, so the dock saves it
// before it navigates away.
void MarkdownSourceEditor::syncLeaveGuard() {
  if (!inputs_.leaveGuardKey) return;
  // A guard is also kept without unsaved text while the session owns the saving; it goes when
  // neither holds.
  if (!state_->dirty() && !state_->collabOwnsPersistence()) {
    disarmGuard();
    return;
  }
  // This method runs on each change of state, so a guard already armed under the right key is left
  // alone instead of being replaced at every keystroke.
  if (armedKey_ == inputs_.leaveGuardKey && guardSave_) return;
  disarmGuard();
  // The guard may be asked after the editor is gone; it then answers with a finished future, so
  // leaving is not held up.
  auto save = [weak = weak_.weakRef()]() -> Future<void> {
    auto* self = weak.get();
    if (self == nullptr) return Future<void>::fromValue();
    return self->state_->flushBeforeLeave();
  };
  guardSave_ = EditorLeaveGuard::arm(*inputs_.leaveGuardKey,
                                     std::make_shared<const EditorLeaveGuard::Save>(std::move(save)));
  // The key is remembered apart from the inputs, because disarming needs the key used for arming
  // even after setInputs has brought another.
  armedKey_ = inputs_.leaveGuardKey;
}

// Callable at any time: with nothing armed it just clears the two fields.
void MarkdownSourceEditor::disarmGuard() {
  if (armedKey_ && guardSave_) EditorLeaveGuard::disarm(*armedKey_, guardSave_);
  armedKey_.reset();
  guardSave_.reset();
}

void MarkdownSourceEditor::notify(MarkdownEditorNotice notice) {
  // The host's slot comes first, then the one of the overlay above the editor. With neither the
  // notice is dropped.
  SnackBarSlot* slot = inputs_.snackBars;
  if (slot == nullptr) {
    if (auto* overlay = overlayAbove(*this)) slot = &overlay->slot();
  }
  if (slot == nullptr) return;
  const auto texts = l10n_.l10n();
  switch (notice) {
    case MarkdownEditorNotice::notPlainText:
      AppSnackBars::showWarning(*slot, std::string(texts->markdownEditorNotPlainText()));
      break;
    case MarkdownEditorNotice::saveFailed:
      AppSnackBars::showError(*slot, std::string(texts->editorSaveFailed()));
      break;
    case MarkdownEditorNotice::fileChangedOnHost:
      AppSnackBars::showWarning(*slot, std::string(texts->commonFileChangedHost()));
      break;
  }
}

Future<bool> MarkdownSourceEditor::confirmLeave() {
  auto* overlay = overlayAbove(*this);
  // With nowhere to ask, the answer is to stay, so that unsaved changes are not given up without a
  // question.
  if (overlay == nullptr) return Future<bool>::fromValue(false);
  const auto texts = l10n_.l10n();
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->editorSaveFailed());
  options.description = std::string(texts->editorLatestChangesWerenT());
  options.actions = UnifiedOverlay::confirmActions(*texts, theme_, std::string(texts->editorLeaveAnyway()),
                                                   std::string(texts->editorKeepEditing()), true);
  options.actionsAlignment = ActionsAlignment::end;
  // The lambda captures nothing on purpose: its coroutine goes on after this function has
  // returned, when the lambda object and any captures would be gone. `shown` is a parameter and so
  // lives in the coroutine's frame.
  auto answered = [](Future<std::optional<std::string>> shown) -> Task<bool> {
    const auto value = co_await shown;
    // A dialog closed without a choice has no value, which does not equal the confirmed one, so it
    // counts as staying.
    co_return value == overlayConfirmed;
  };
  return answered(overlay->show(std::move(options))).start();
}

void MarkdownSourceEditor::onStateChanged() {
  // The body is rebuilt just when the loading or the error state differs from what is shown. Other
  // changes, such as an edit, must not come here, as a new field would lose the caret and the undo
  // history.
  if (state_->loading() != shownLoading_ || static_cast<bool>(state_->loadError()) != shownError_) {
    showBody();
    buildToolbar();
    // The end of loading attaches a session the host already gave.
    if (text_ != nullptr) binding_->syncCollab(inputs_.collab);
  }
  syncLeaveGuard();
  refreshStatus();
}

void MarkdownSourceEditor::showBody() {
  shownLoading_ = state_->loading();
  shownError_ = static_cast<bool>(state_->loadError());
  // The field goes: no session stays attached to it.
  binding_->setField(nullptr);
  collabField_.reset();
  for (auto* child : bodyHolder_.get_children()) bodyHolder_.remove(*child);
  highlight_.reset();
  // The removed widgets were managed by their containers, so these pointers must not be used
  // again. For the other methods a null `text_` means that there is no field.
  text_ = nullptr;
  placeholder_ = nullptr;
  caretLayer_ = nullptr;
  const auto texts = l10n_.l10n();
  Gtk::Widget* shown = nullptr;
  if (shownError_) {
    shown = Gtk::make_managed<PreviewErrorBody>(theme_, std::string(texts->editorCouldnTOpenFile2()),
                                                [this] { state_->retry(); }, std::string(texts->commonRetry()));
  } else if (shownLoading_) {
    shown = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 36, std::nullopt, 1200);
    shown->set_name("markdown-source-loading");
    shown->set_halign(Gtk::ALIGN_CENTER);
    shown->set_valign(Gtk::ALIGN_CENTER);
  } else {
    shown = editorBody();
  }
  bodyHolder_.pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
  bodyHolder_.show_all();
  // show_all() has also shown the placeholder, so it has to be hidden again when there is text.
  refreshPlaceholder();
}

// The order counts: the buffer is filled first, then the highlighting and the binding are set up,
// and the signals are connected after that, so loading does not run the handlers. The pointers set
// here stay valid until showBody takes the body down.
Gtk::Widget* MarkdownSourceEditor::editorBody() {
  const AppTheme shown = theme_();
  auto* source = GTK_WIDGET(gtk_source_view_new());
  // Gtk::manage leaves the view to the container it is added to, so `text_` is a plain pointer
  // that owns nothing.
  text_ = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source)));
  text_->set_name("markdown-source-text");
  setAccessibleId(*text_, "markdown-source-text");
  text_->get_accessible()->set_name("markdown-source-text");
  text_->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // The margins of overlay content for the window's width: p at the sides
  // and top, twice that below.
  const int width = get_toplevel() != nullptr ? get_toplevel()->get_allocated_width() : 0;
  const int padding = static_cast<int>(overlayPaddingFor(width));
  text_->set_left_margin(padding);
  text_->set_right_margin(padding);
  text_->set_top_margin(padding);
  text_->set_bottom_margin(2 * padding);
  // The medium body text at a line height of 1.5.
  Pango::FontDescription font(shown.fontFamily);
  font.set_absolute_size(kBodySize * PANGO_SCALE);
  text_->override_font(font);
  // 14 * 0.25 = 3.5 is cut to 3 pixels above and below each paragraph. Wrapped lines get 2 * 3 = 6
  // between them, the same as the 3 below one paragraph plus the 3 above the next, so the spacing
  // looks even.
  const int leading = static_cast<int>(kBodySize * 0.25);
  text_->set_pixels_above_lines(leading);
  text_->set_pixels_below_lines(leading);
  text_->set_pixels_inside_wrap(2 * leading);
  text_->override_color(rgbaOf(shown.colorScheme.onSurface));
  text_->override_background_color(rgbaOf(shown.colorScheme.surface));
  // A caret two wide in the primary colour.
  auto css = Gtk::CssProvider::create();
  // The channels go into the style sheet as decimal numbers: 0xFF6750A4 becomes rgb(103,80,164).
  const Argb primary = shown.colorScheme.primary;
  css->load_from_data(Glib::ustring::compose(
      "textview { caret-color: rgb(%1,%2,%3); -GtkWidget-cursor-aspect-ratio: 0.12; }", (primary >> 16) & 0xff,
      (primary >> 8) & 0xff, primary & 0xff));
  text_->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  auto* buffer = sourceBufferOf(*text_);
  gtk_source_buffer_set_highlight_matching_brackets(buffer, FALSE);
  // Loading the text is no change of the user's, and no step to undo.
  filling_ = true;
  gtk_source_buffer_begin_not_undoable_action(buffer);
  text_->get_buffer()->set_text(state_->text());
  gtk_source_buffer_end_not_undoable_action(buffer);
  // Filling the buffer leaves the caret after the last character; the document is to open at its
  // start.
  text_->get_buffer()->place_cursor(text_->get_buffer()->begin());
  filling_ = false;
  // Plain mode keeps the base style; the text reaches the buffer as text
  // and its look as tags, never as markup.
  highlight_ = std::make_unique<MarkdownHighlightTags>(text_->get_buffer(), theme_);
  highlight_->setHighlight(!inputs_.plainText);
  collabField_ = std::make_unique<CollabField>(*this);
  binding_->setField(collabField_.get());
  // First, so every reader after it finds the new text.
  text_->get_buffer()->signal_changed().connect([this] {
    if (collabField_) collabField_->forgetText();
  });
  text_->get_buffer()->signal_changed().connect([this] { onBufferChanged(); });
  // GTK wraps typing and pasting in user actions. This flag holds back the push and the caret
  // reports until the action is complete.
  text_->get_buffer()->signal_begin_user_action().connect([this] { inUserAction_ = true; });
  text_->get_buffer()->signal_end_user_action().connect([this] { onEndUserAction(); });
  text_->get_buffer()->signal_mark_set().connect(
      [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) {
        if (text_ == nullptr) return;
        auto buffer = text_->get_buffer();
        // The signal comes for each mark set in the buffer, while only the two that make up the
        // selection matter here.
        if (mark == buffer->get_insert() || mark == buffer->get_selection_bound()) onFieldChanged();
      });
  // Typing moves the caret by the mark's gravity, which sets no mark.
  text_->get_buffer()->property_cursor_position().signal_changed().connect([this] { onFieldChanged(); });
  // Swapped, so `this` arrives as the first argument. The unary plus turns the lambda into the
  // plain function pointer that G_CALLBACK needs, so it cannot capture anything.
  g_signal_connect_swapped(source, "preedit-changed", G_CALLBACK(+[](MarkdownSourceEditor* self, const char* preedit) {
                             if (!self->collabField_) return;
                             // An empty preedit means the composition has ended.
                             self->collabField_->setComposing(preedit != nullptr && *preedit != '\0');
                             self->onFieldChanged();
                           }),
                           this);
  g_signal_connect_swapped(buffer, "notify::can-undo", G_CALLBACK(+[](MarkdownSourceEditor* self) {
                             self->refreshUndoRedo();
                           }),
                           this);
  g_signal_connect_swapped(buffer, "notify::can-redo", G_CALLBACK(+[](MarkdownSourceEditor* self) {
                             self->refreshUndoRedo();
                           }),
                           this);
  // GTK makes the menu anew for each opening, so the entries added here do not pile up. They
  // follow GTK's own entries, after a separator.
  text_->signal_populate_popup().connect([this](Gtk::Menu* menu) {
    Gtk::TextIter start, end;
    const bool selected = text_ != nullptr && text_->get_buffer()->get_selection_bounds(start, end);
    const auto tools = markdownSelectionMenuTools(*l10n_.l10n(), inputs_.plainText, selected);
    if (tools.empty()) return;
    menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    for (const auto& item : tools) {
      auto* entry = Gtk::make_managed<Gtk::MenuItem>(item.label);
      entry->signal_activate().connect([this, tool = *item.tool] { runTool(tool); });
      menu->append(*entry);
    }
    menu->show_all();
  });
  if (inputs_.autofocus) {
    // The view is not in a window yet and could not take the focus now, so it waits until it is
    // mapped.
    text_->signal_map().connect([view = text_] { view->grab_focus(); });
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling: the text wraps at the width it is given.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*text_);
  auto* stack = Gtk::make_managed<Gtk::Overlay>();
  // Plain text has no images, so the drop region is left out; insertDroppedImage refuses them in
  // this mode as well.
  if (inputs_.plainText) {
    stack->add(*scroller);
  } else {
    stack->add(*buildMarkdownImageDropRegion(*scroller, [weak = weak_.weakRef()](MarkdownDroppedImage image) {
      if (auto* self = weak.get()) self->insertDroppedImage(image);
    }));
  }
  placeholder_ = Gtk::make_managed<Gtk::Label>(std::string(l10n_.l10n()->markdownEditorPlaceholder()));
  placeholder_->set_name("markdown-source-placeholder");
  setLabelAttributes(*placeholder_, {.family = shown.fontFamily, .size = kBodySize},
                     shown.colorScheme.onSurfaceVariant);
  placeholder_->set_halign(Gtk::ALIGN_START);
  placeholder_->set_valign(Gtk::ALIGN_START);
  placeholder_->set_margin_start(padding);
  // Puts the placeholder where the first line of text would stand: the text's top margin plus the
  // pixels above a line.
  placeholder_->set_margin_top(padding + leading);
  stack->add_overlay(*placeholder_);
  // Lets a click on the placeholder through to the text view beneath, so that it places the caret.
  stack->set_overlay_pass_through(*placeholder_, true);
  // The other editors' carets, over the text while there are any.
  caretLayer_ = Gtk::make_managed<RemoteCaretLayer>(theme_);
  caretLayer_->addTo(*stack);
  caretLayer_->attach(*scroller);
  // Keeps show_all() on the body from showing the layer; its visibility depends just on whether
  // there are peers.
  caretLayer_->set_no_show_all(true);
  // The binding was given the field further up, so there may be peers already; without this they
  // would not appear before the next redraw.
  caretLayer_->setPeers(binding_->peers());
  caretLayer_->set_visible(!binding_->peers().empty());
  auto* column = Gtk::make_managed<CappedColumn>(*stack);
  column->override_background_color(rgbaOf(shown.colorScheme.surface));
  return column;
}

void MarkdownSourceEditor::refreshPlaceholder() {
  if (placeholder_ == nullptr || text_ == nullptr) return;
  placeholder_->set_visible(text_->get_buffer()->size() == 0);
}

void MarkdownSourceEditor::onBufferChanged() {
  // Loading a text and the separate halves of a code-made edit are not reported. Those who set
  // `applying_` call this method themselves once the edit is complete.
  if (filling_ || applying_ || text_ == nullptr || !binding_) return;
  // One read of the whole buffer serves both.
  const Glib::ustring text = text_->get_buffer()->get_text(true);
  if (highlight_) highlight_->retag(text);
  // Text that came from the session is not pushed back to it, and the state hears of it as a
  // replacement and not as a change made here.
  if (binding_->applyingRemote()) {
    state_->textReplaced(text.raw());
  } else {
    state_->changed(text.raw());
    // Replacing a selection erases and then inserts, which are two changes. The push waits for the
    // end of the action, so the session receives the finished text and not the step between.
    if (inUserAction_) {
      pushAfterAction_ = true;
    } else {
      binding_->pushLocal();
    }
  }
  refreshPlaceholder();
}

void MarkdownSourceEditor::onEndUserAction() {
  // Cleared first, as onFieldChanged returns early while it is set.
  inUserAction_ = false;
  // The flag is read and cleared in one step before the push, so an action that changes no text
  // does not push again.
  if (std::exchange(pushAfterAction_, false)) binding_->pushLocal();
  // The caret moved during the action, with text the session did not have.
  onFieldChanged();
}

void MarkdownSourceEditor::onFieldChanged() {
  // Inside a user action the caret may already stand past the session's
  // text; it is reported when the action ends, after its text is pushed.
  if (inUserAction_) return;
  if (binding_ && collabField_) binding_->onControllerChanged();
}

// The binding calls this through CollabField::redraw. It renews the status, the other editors'
// carets and the undo buttons, and leaves the text alone.
void MarkdownSourceEditor::collabRedraw() {
  refreshStatus();
  if (caretLayer_ != nullptr) {
    caretLayer_->setPeers(binding_->peers());
    caretLayer_->set_visible(!binding_->peers().empty());
  }
  refreshUndoRedo();
}

// Undo and redo follow the session's history while one is attached, else
// the field's own.
void MarkdownSourceEditor::refreshUndoRedo() {
  if (text_ == nullptr || !state_->loaded() || !binding_) return;
  auto* buffer = sourceBufferOf(*text_);
  const bool attached = binding_->attached();
  const bool canUndo = attached ? binding_->canUndo() : gtk_source_buffer_can_undo(buffer);
  const bool canRedo = attached ? binding_->canRedo() : gtk_source_buffer_can_redo(buffer);
  // buildToolbar makes every button anew, so it runs only when one of the two answers differs from
  // the one shown; it also stores the new answers.
  if (canUndo != shownCanUndo_ || canRedo != shownCanRedo_) buildToolbar();
}

namespace {

std::ptrdiff_t signedOffset(std::size_t offset) { return static_cast<std::ptrdiff_t>(offset); }

// The marker is captured by value, because the command is run after this function has returned.
MarkdownSourceCommand inlineCommand(InlineMarker marker) {
  return [marker](std::u16string_view text, std::size_t base, std::size_t extent) {
    return toggleInlineMarker(text, signedOffset(base), signedOffset(extent), marker);
  };
}

MarkdownSourceCommand lineBlockCommand(LineBlockKind kind) {
  return [kind](std::u16string_view text, std::size_t base, std::size_t extent) {
    return toggleLineBlock(text, signedOffset(base), signedOffset(extent), kind);
  };
}

// The edit is a template argument, so the lambda has nothing to capture, and one wrapper serves
// the link, code fence, indent and outdent edits, which share a signature.
template <SourceEditOutcome (*edit)(std::u16string_view, std::ptrdiff_t, std::ptrdiff_t)>
MarkdownSourceCommand plainCommand() {
  return [](std::u16string_view text, std::size_t base, std::size_t extent) {
    return edit(text, signedOffset(base), signedOffset(extent));
  };
}

}  // namespace

std::optional<MarkdownSourceCommand> MarkdownSourceEditor::commandOf(MarkdownTool tool) const {
  switch (tool) {
    case MarkdownTool::bold:
      return inlineCommand(InlineMarker::bold);
    case MarkdownTool::italic:
      return inlineCommand(InlineMarker::italic);
    case MarkdownTool::strikethrough:
      return inlineCommand(InlineMarker::strikethrough);
    case MarkdownTool::inlineCode:
      return inlineCommand(InlineMarker::code);
    case MarkdownTool::link:
      return plainCommand<insertLink>();
    case MarkdownTool::bulletList:
      return lineBlockCommand(LineBlockKind::bulletList);
    case MarkdownTool::numberedList:
      return lineBlockCommand(LineBlockKind::orderedList);
    case MarkdownTool::taskList:
      return lineBlockCommand(LineBlockKind::taskList);
    case MarkdownTool::quote:
      return lineBlockCommand(LineBlockKind::blockquote);
    case MarkdownTool::codeBlock:
      return plainCommand<toggleCodeFence>();
    case MarkdownTool::indent:
      return plainCommand<indentLines>();
    case MarkdownTool::outdent:
      return plainCommand<outdentLines>();
    // No text command stands behind these: the heading button opens a menu, and runTool deals with
    // the other three before it asks for a command.
    case MarkdownTool::heading:
    case MarkdownTool::insert:
    case MarkdownTool::undo:
    case MarkdownTool::redo:
      break;
  }
  return std::nullopt;
}

// Runs a command on the whole text, carries out the difference as one edit and then sets the
// selection the command asked for. It does nothing until the text is loaded. The command is run
// before this method returns, so callers may capture by reference.
void MarkdownSourceEditor::apply(const MarkdownSourceCommand& command, bool refocus) {
  if (text_ == nullptr || !state_->loaded()) return;
  auto buffer = text_->get_buffer();
  const std::u16string text = toUtf16(std::string(buffer->get_text(true)));
  const std::size_t length = text.size();
  std::size_t base = length, extent = length;
  // The selection as the user left it, base first; none yet: the end.
  auto insert = buffer->get_insert();
  auto bound = buffer->get_selection_bound();
  if (insert && bound) {
    // The buffer's character offsets are turned into units of the copy taken above, and kept
    // within its length.
    extent = std::min(length, unitOffsetOf(text, buffer->get_iter_at_mark(insert).get_offset()));
    base = std::min(length, unitOffsetOf(text, buffer->get_iter_at_mark(bound).get_offset()));
  }
  const SourceEditOutcome outcome = command(text, base, extent);
  const std::u16string& next = outcome.text;
  // Only the part that differs is replaced, as one step to undo; no
  // surrogate pair is cut in two.
  if (const auto edit = computeMinimalEdit(text, next)) {
    // The erase and the insert reach the autosave and the highlighting as
    // one change, and the history as one step.
    applying_ = true;
    // Here the edit stays in the undo history, unlike in CollabField::setValue: a tool is the
    // user's own step and can be taken back.
    buffer->begin_user_action();
    auto from = buffer->get_iter_at_offset(charOffsetOf(text, edit->start));
    auto to = buffer->get_iter_at_offset(charOffsetOf(text, edit->start + edit->deleted));
    auto at = buffer->erase(from, to);
    buffer->insert(at, fromUtf16(edit->inserted));
    buffer->end_user_action();
    applying_ = false;
    // The user action has ended by now, so the text is pushed to the session at once and not held
    // back.
    onBufferChanged();
  }
  const std::size_t start = std::min(outcome.selectionStart, next.size());
  const std::size_t end = std::min(outcome.selectionEnd, next.size());
  // Set even when the text did not change, as a command may just move the selection. The end goes
  // first, so that is where the caret stands.
  buffer->select_range(buffer->get_iter_at_offset(charOffsetOf(next, end)),
                       buffer->get_iter_at_offset(charOffsetOf(next, start)));
  // Dictation passes false, so speaking does not pull the focus into the field.
  if (refocus && !text_->has_focus()) text_->grab_focus();
}

void MarkdownSourceEditor::runTool(MarkdownTool tool) {
  if (text_ == nullptr) return;
  auto* buffer = sourceBufferOf(*text_);
  // With a session the toolbar undoes this editor's changes to the shared
  // document; the keyboard keeps the field's own history.
  switch (tool) {
    case MarkdownTool::undo:
      if (binding_->attached()) {
        binding_->collabUndo();
      } else if (gtk_source_buffer_can_undo(buffer)) {
        gtk_source_buffer_undo(buffer);
      }
      return;
    case MarkdownTool::redo:
      if (binding_->attached()) {
        binding_->collabRedo();
      } else if (gtk_source_buffer_can_redo(buffer)) {
        gtk_source_buffer_redo(buffer);
      }
      return;
    case MarkdownTool::insert:
      openInsertSheet();
      return;
    default:
      break;
  }
  // The heading tool has no command and so does nothing here; its levels arrive through
  // setHeading.
  if (auto command = commandOf(tool)) apply(*command, true);
}

void MarkdownSourceEditor::setHeading(int level) {
  apply(
      [level](std::u16string_view text, std::size_t base, std::size_t extent) {
        return setHeadingLevel(text, signedOffset(base), signedOffset(extent), level);
      },
      true);
}

void MarkdownSourceEditor::insertDroppedImage(const MarkdownDroppedImage& image) {
  if (inputs_.plainText) return;
  apply(
      [&image](std::u16string_view text, std::size_t base, std::size_t extent) {
        // A view of the image's bytes, not a copy; it is used up while apply() runs, so `image`
        // need not live longer.
        const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
        return insertMarkdownImageBytes(text, base, extent, bytes, u"", toUtf16(image.mimeType));
      },
      true);
}

void MarkdownSourceEditor::openInsertSheet() {
  // One sheet at a time: a second press while the first sheet is still open is ignored.
  if (insertSheetOpen_ || text_ == nullptr || inputs_.plainText) return;
  spawn(runInsertSheet(), "markdown insert sheet");
}

Task<void> MarkdownSourceEditor::runInsertSheet() {
  const auto weak = weak_.weakRef();
  insertSheetOpen_ = true;
  MarkdownInsertSheetInputs sheet;
  sheet.theme = theme_;
  sheet.texts = l10n_.l10n();
  sheet.pickFile = inputs_.pickFile;
  try {
    sheet.messenger = container_.read(appMessengerProvider).get();
  } catch (const std::exception&) {
    // Without the engine bound there is no clipboard channel: "Paste image"
    // finds none.
  }
  const auto chosen = co_await showMarkdownInsertSheet(*this, std::move(sheet));
  // The editor may have been destroyed while the sheet was open, so from here on `self` is used
  // and not `this`.
  auto* self = weak.get();
  if (self == nullptr) co_return;
  // Reset before the check for a choice, so that the sheet can be opened again after it was
  // dismissed.
  self->insertSheetOpen_ = false;
  if (!chosen) co_return;
  // The text and the selection are read now and not when the sheet opened, so an edit that arrived
  // in between is kept.
  self->apply(
      [&chosen](std::u16string_view text, std::size_t base, std::size_t extent) {
        return applyMarkdownInsert(*chosen, text, signedOffset(base), signedOffset(extent));
      },
      true);
}

void MarkdownSourceEditor::insertDictation(const std::string& segment) {
  if (text_ == nullptr || !state_->loaded() || segment.empty()) return;
  auto buffer = text_->get_buffer();
  const std::u16string text = toUtf16(std::string(buffer->get_text(true)));
  Gtk::TextIter start, end;
  // Without a selection both iterators stand at the caret, so `start` is the place of insertion
  // either way.
  buffer->get_selection_bounds(start, end);
  const std::size_t at = std::min(unitOffsetOf(text, start.get_offset()), text.size());
  // The separator dictation puts after the one unit before the caret.
  const std::string before = at > 0 ? fromUtf16(std::u16string_view(text).substr(at - 1, 1)) : std::string();
  const std::string joined = joinVoiceTranscript(before, segment);
  // When the join adds nothing to the unit before the caret there is nothing to insert.
  if (joined.size() <= before.size()) return;
  // Cuts `before` off again, as it is in the document already: if "a" and "b" were joined as "a
  // b", " b" would be left to insert. Both lengths count UTF-8 bytes, and the join has to leave
  // `before` unchanged at the front.
  const std::u16string insertion = toUtf16(std::string_view(joined).substr(before.size()));
  apply(
      [insertion](std::u16string_view whole, std::size_t base, std::size_t extent) {
        return insertPlainText(whole, signedOffset(base), signedOffset(extent), insertion);
      },
      false);
}

void MarkdownSourceEditor::openHeadingMenu(Gtk::Widget& anchor) {
  auto* menu = Gtk::make_managed<Gtk::Menu>();
  for (const auto& choice : markdownHeadingChoices(*l10n_.l10n())) {
    auto* entry = Gtk::make_managed<Gtk::MenuItem>(choice.label);
    entry->set_size_request(-1, 48);
    entry->signal_activate().connect([this, level = choice.level] { setHeading(level); });
    menu->append(*entry);
  }
  menu->attach_to_widget(anchor);
  menu->show_all();
  // The menu's lower left corner meets the button's upper left corner, so it opens upwards, as the
  // toolbar sits below the text.
  menu->popup_at_widget(&anchor, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_SOUTH_WEST, nullptr);
}

void MarkdownSourceEditor::buildToolbar() {
  for (auto* child : toolbarHolder_.get_children()) {
    toolbarHolder_.remove(*child);
    // The strip below is made with a plain `new` and is not managed, so taking it out of the
    // holder does not free it.
    delete child;
  }
  toolbarItems_.clear();
  if (!state_->loaded() || text_ == nullptr) return;
  auto* buffer = sourceBufferOf(*text_);
  const auto texts = l10n_.l10n();
  const AppTheme shown = theme_();
  const bool attached = binding_ && binding_->attached();
  // Stored for refreshUndoRedo, which compares them with the current answers to see whether the
  // toolbar is out of date.
  shownCanUndo_ = attached ? binding_->canUndo() : gtk_source_buffer_can_undo(buffer);
  shownCanRedo_ = attached ? binding_->canRedo() : gtk_source_buffer_can_redo(buffer);
  for (auto& item : markdownToolbarItems(*texts, inputs_.plainText, shownCanUndo_, shownCanRedo_)) {
    toolbarItems_.push_back(std::move(item));
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_name("markdown-source-toolbar");
  row->set_margin_start(6);
  row->set_margin_end(6);
  for (const auto& item : toolbarItems_) {
    if (!item.tool) {
      auto* rule = Gtk::make_managed<Gtk::EventBox>();
      rule->set_size_request(1, 20);
      rule->set_valign(Gtk::ALIGN_CENTER);
      rule->set_margin_start(4);
      rule->set_margin_end(4);
      rule->override_background_color(rgbaOf(shown.colorScheme.outlineVariant));
      row->pack_start(*rule, Gtk::PACK_SHRINK);
      continue;
    }
    // Copied, so the click handler does not depend on `toolbarItems_`, which the next build
    // clears.
    const MarkdownTool tool = *item.tool;
    auto* button = Gtk::make_managed<IconButton>(item.label, item.icon, theme_);
    button->set_sensitive(item.enabled);
    if (tool == MarkdownTool::heading) {
      button->set_name("markdown-heading-menu");
      button->signal_clicked().connect([this, button] { openHeadingMenu(*button); });
    } else {
      button->signal_clicked().connect([this, tool] { runTool(tool); });
    }
    row->pack_start(*button, Gtk::PACK_SHRINK);
  }
  auto* strip = new HorizontalPointerScroll(*row, shown.colorScheme.surface);
  strip->set_name("markdown-source-toolbar-strip");
  toolbarHolder_.pack_start(*strip, Gtk::PACK_SHRINK);
  toolbarHolder_.show_all();
}

std::string MarkdownSourceEditor::shownStatus() const { return state_->statusLabel(*l10n_.l10n()); }

void MarkdownSourceEditor::buildBar() {
  for (auto* child : bar_->get_children()) bar_->remove(*child);
  const auto texts = l10n_.l10n();
  const auto weak = weak_.weakRef();
  std::vector<Gtk::Widget*> actions;
  // Set again below when an overlay is found. While it is false, a change in the widget tree
  // triggers another try.
  voiceShown_ = false;
  if (auto* overlay = overlayAbove(*this)) {
    voiceShown_ = true;
    VoiceInputButtonOptions voice;
    // Always empty: the spoken text is not appended to a base text but inserted at the caret by
    // insertDictation, which picks the separator itself.
    voice.baseText = [] { return std::string(); };
    voice.onTranscript = [weak](const std::string& text, bool finalText) {
      // Interim results are ignored, since inserting each of them would repeat the same words in
      // the document.
      if (auto* self = weak.get(); self != nullptr && finalText) self->insertDictation(text);
    };
    voice.livePreview = false;
    auto* button = Gtk::make_managed<VoiceInputButton>(container_, *overlay, texts, theme_, std::move(voice));
    button->set_name("markdown-voice-input");
    setAccessibleId(*button, "markdown-voice-input");
    button->set_margin_start(2);
    button->set_margin_end(2);
    actions.push_back(button);
  }
  if (inputs_.onLeaveFullScreen) {
    actions.push_back(Gtk::make_managed<IconButton>(std::string(texts->filePreviewFullScreenPreviewOpen()),
                                                    KitIcon::fullscreenExit, theme_, inputs_.onLeaveFullScreen));
  }
  actions.push_back(Gtk::make_managed<IconButton>(std::string(texts->filePreviewCloseFileBrowser()), KitIcon::close,
                                                  theme_, inputs_.onCloseBrowser));
  // The slot's viewer may hold the bar a moment longer than this editor.
  actions.push_back(Gtk::make_managed<IconButton>(std::string(texts->filePreviewGoBack()), KitIcon::arrowBack, theme_,
                                                  [weak] {
                                                    if (auto* self = weak.get()) self->back();
                                                  }));
  const AppTheme shown = theme_();
  barRow_ = Gtk::make_managed<AdaptiveBarRow>(inputs_.title, std::move(actions),
                                               KitTextStyle{.family = shown.fontFamily, .size = 14, .weight = 500}, 2);
  barRow_->set_name("markdown-source-bar-row");
  bar_->pack_start(*barRow_, Gtk::PACK_EXPAND_WIDGET);
  // Called after `barRow_` points to the new row, which starts without a status.
  refreshStatus();
  bar_->show_all();
}

void MarkdownSourceEditor::refreshStatus() {
  if (barRow_ == nullptr) return;
  const AppTheme shown = theme_();
  barRow_->setTitleTrailer(shownStatus(), {.family = shown.fontFamily, .size = kSmallBodySize},
                           shown.colorScheme.onSurfaceVariant);
}

void MarkdownSourceEditor::leaveSlot() {
  // A slot since given to another view keeps that view's bar.
  if (auto slot = publishedIn_.lock(); slot && slot->view().get() == static_cast<Gtk::Widget*>(bar_.get())) {
    slot->clear();
  }
  // This also calls off a bar still waiting to be published, because publishBar compares its slot
  // with this field.
  publishedIn_.reset();
}

// Takes the bar, the body and the toolbar out of their parents before the frame goes, so they
// survive and place() can use them again; a GTK widget can have just one parent. The slot is left
// first, so it no longer shows a bar that is about to move.
void MarkdownSourceEditor::takeApart() {
  leaveSlot();
  // The parent is asked for because it differs: the editor's own bar place, or whichever container
  // shows the slot's view.
  if (auto* parent = dynamic_cast<Gtk::Container*>(bar_->get_parent())) parent->remove(*bar_);
  if (bodyHolder_.get_parent() != nullptr) bodyHolder_.get_parent()->remove(bodyHolder_);
  if (toolbarHolder_.get_parent() != nullptr) toolbarHolder_.get_parent()->remove(toolbarHolder_);
  if (frame_) {
    remove(*frame_);
    frame_.reset();
  }
}

void MarkdownSourceEditor::publishBar() {
  // The slot is held weakly, so waiting for the frame does not keep it alive.
  afterNextFrame(*this, [weak = weak_.weakRef(), target = std::weak_ptr(inputs_.barSlot)] {
    auto* self = weak.get();
    const auto slot = target.lock();
    // The editor may have been destroyed or placed elsewhere during the frame; a bar published
    // then would land in a slot it has left.
    if (self == nullptr || !slot || self->publishedIn_.lock() != slot) return;
    slot->set(std::shared_ptr<Gtk::Widget>(self->bar_));
  });
}

void MarkdownSourceEditor::place() {
  takeApart();
  auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(toolbarHolder_, Gtk::PACK_SHRINK);
  // A bare editor without a slot falls to the other branch and shows the bar itself, so the way
  // back is never lost.
  if (inputs_.bare && inputs_.barSlot) {
    // The bar goes to the slot after this frame, while the editor is still
    // there and still bare in that slot.
    publishedIn_ = inputs_.barSlot;
    // `publishedIn_` has to be set before this call, as the bar goes only to a slot that still
    // equals it.
    publishBar();
  } else {
    // A page of its own: the bar row at its foot.
    auto* barPlace = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    barPlace->set_name("markdown-source-bar-place");
    barPlace->set_margin_start(kBarPadding);
    barPlace->set_margin_end(kBarPadding);
    barPlace->set_margin_top(4);
    barPlace->set_margin_bottom(4);
    barPlace->pack_start(*bar_, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*barPlace, Gtk::PACK_SHRINK);
  }
  // On the page's own background, whatever the window's style paints.
  column->override_background_color(rgbaOf(theme_().colorScheme.surface));
  // Owned through the pointer and not managed, so takeApart can remove the frame and free it at a
  // known moment.
  frame_ = std::move(column);
  pack_start(*frame_, Gtk::PACK_EXPAND_WIDGET);
  frame_->show_all();
  refreshStatus();
  // show_all() has shown the placeholder along with the rest, so it is set right again.
  refreshPlaceholder();
}

void MarkdownSourceEditor::back() { spawn(toTask(state_->handleBack()), "markdown source back"); }

void MarkdownSourceEditor::exitSoon() {
  // The flag is not reset, so the exit action runs at most once however often leaving is asked
  // for.
  if (exiting_) return;
  exiting_ = true;
  // Posted and not called directly: `state_` asks for the exit from its own code, and an action
  // that frees the editor there would destroy `state_` while it is still running.
  EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Leaving may free this editor: the action is held apart from it.
    const auto exit = self->inputs_.onExit;
    if (exit) exit();
  });
}

}  // namespace vessa::ui
