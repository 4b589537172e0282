#include "ui/markdown_editor/markdown_source_editor.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/scrolledwindow.h>
#include <gtksourceview/gtksource.h>
#include <pangomm/fontdescription.h>

#include <utility>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/file_preview/preview_cards.h"
#include "state/files/file_dock.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kCodeSize = 13;
constexpr int kTextInset = 12;
constexpr int kBarPadding = 16;

Gdk::RGBA rgbaOf(Argb color) {
  Gdk::RGBA rgba;
  rgba.set_rgba(((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, (color & 0xff) / 255.0,
                ((color >> 24) & 0xff) / 255.0);
  return rgba;
}

// The leave guard's save: a flush that did not reach the host fails, so the
// guard logs it.
Task<void> flushOrFail(Future<bool> flushed) {
  const bool saved = co_await flushed;
  if (!saved) throw StateError("the source text was not saved");
  co_return;
}

}  // namespace

MarkdownSourceEditor::MarkdownSourceEditor(std::function<AppTheme()> theme, L10nContext l10n,
                                           MarkdownSourceEditorInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      inputs_(std::move(inputs)),
      bodyHolder_(Gtk::ORIENTATION_VERTICAL) {
  set_name("markdown-source-editor");
  bodyHolder_.set_name("markdown-source-body");
  session_ = std::make_unique<MarkdownSourceSession>(MarkdownSourceActions{inputs_.load, inputs_.save},
                                                     inputs_.autoSaveDelay);
  session_->setOnChange([this] { onSessionChanged(); });
  bar_ = std::make_shared<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar_->set_name("markdown-source-bar");
  signal_key_press_event().connect(sigc::mem_fun(*this, &MarkdownSourceEditor::onKey), false);
  showBody();
  buildBar();
  place();
  armGuard();
  session_->start();
}

MarkdownSourceEditor::~MarkdownSourceEditor() {
  weak_.invalidate();
  disarmGuard();
  session_->setOnChange({});
  takeApart();
}

void MarkdownSourceEditor::setInputs(MarkdownSourceEditorInputs inputs) {
  const bool samePlace = inputs.bare == inputs_.bare && inputs.barSlot == inputs_.barSlot;
  const bool sameKey = inputs.leaveGuardKey == inputs_.leaveGuardKey;
  inputs_ = std::move(inputs);
  if (!sameKey) {
    disarmGuard();
    armGuard();
  }
  buildBar();
  if (!samePlace) place();
}

void MarkdownSourceEditor::armGuard() {
  if (!inputs_.leaveGuardKey) return;
  auto save = [weak = weak_.weakRef()]() -> Future<void> {
    auto* self = weak.get();
    if (self == nullptr) return Future<void>::fromValue();
    return flushOrFail(self->session_->flush()).start();
  };
  guardSave_ = EditorLeaveGuard::arm(*inputs_.leaveGuardKey,
                                     std::make_shared<const EditorLeaveGuard::Save>(std::move(save)));
  armedKey_ = inputs_.leaveGuardKey;
}

void MarkdownSourceEditor::disarmGuard() {
  if (armedKey_ && guardSave_) EditorLeaveGuard::disarm(*armedKey_, guardSave_);
  armedKey_.reset();
  guardSave_.reset();
}

void MarkdownSourceEditor::onSessionChanged() {
  if (session_->load() != shownLoad_) showBody();
  refreshStatus();
}

void MarkdownSourceEditor::showBody() {
  for (auto* child : bodyHolder_.get_children()) bodyHolder_.remove(*child);
  text_ = nullptr;
  shownLoad_ = session_->load();
  const auto texts = l10n_.l10n();
  Gtk::Widget* shown = nullptr;
  switch (shownLoad_) {
    case MarkdownSourceLoad::loading:
      shown = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 36);
      shown->set_name("markdown-source-loading");
      shown->set_halign(Gtk::ALIGN_CENTER);
      shown->set_valign(Gtk::ALIGN_CENTER);
      break;
    case MarkdownSourceLoad::notPlainText: {
      const std::string warning(texts->markdownEditorNotPlainText());
      auto* label = Gtk::make_managed<Gtk::Label>(warning);
      label->set_name("markdown-source-not-plain-text");
      label->set_line_wrap(true);
      label->set_valign(Gtk::ALIGN_CENTER);
      shown = label;
      if (inputs_.snackBars != nullptr) AppSnackBars::showWarning(*inputs_.snackBars, warning);
      exitSoon();
      break;
    }
    case MarkdownSourceLoad::loadFailed:
      shown = Gtk::make_managed<PreviewErrorBody>(theme_, std::string(texts->editorCouldnTOpenFile2()),
                                                  [this] {
                                                    session_->start();
                                                    showBody();
                                                  },
                                                  std::string(texts->commonRetry()));
      break;
    case MarkdownSourceLoad::ready: {
      auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
      auto* source = GTK_WIDGET(gtk_source_view_new());
      text_ = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source)));
      text_->set_name("markdown-source-text");
      text_->get_accessible()->set_name("markdown-source-text");
      text_->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
      text_->set_top_margin(kTextInset);
      text_->set_bottom_margin(kTextInset);
      text_->set_left_margin(kTextInset);
      text_->set_right_margin(kTextInset);
      Pango::FontDescription font(AppTheme::monoFamilyList());
      font.set_absolute_size(kCodeSize * PANGO_SCALE);
      text_->override_font(font);
      text_->override_color(rgbaOf(theme_().colorScheme.onSurface));
      gtk_source_buffer_set_highlight_matching_brackets(GTK_SOURCE_BUFFER(text_->get_buffer()->gobj()), FALSE);
      filling_ = true;
      text_->get_buffer()->set_text(session_->text());
      text_->get_buffer()->place_cursor(text_->get_buffer()->begin());
      filling_ = false;
      text_->get_buffer()->signal_changed().connect([this] {
        if (filling_ || text_ == nullptr) return;
        session_->edit(text_->get_buffer()->get_text(true));
      });
      if (inputs_.autofocus) {
        text_->signal_map().connect([view = text_] { view->grab_focus(); });
      }
      scroller->add(*text_);
      shown = scroller;
      break;
    }
  }
  bodyHolder_.pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
  bodyHolder_.show_all();
}

void MarkdownSourceEditor::buildBar() {
  for (auto* child : bar_->get_children()) bar_->remove(*child);
  const auto texts = l10n_.l10n();
  auto* name = Gtk::make_managed<Gtk::Label>(inputs_.fileName);
  name->set_name("markdown-source-name");
  name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  name->set_halign(Gtk::ALIGN_START);
  name->set_xalign(0);
  bar_->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
  status_ = Gtk::make_managed<Gtk::Label>();
  status_->set_name("markdown-source-status");
  bar_->pack_start(*status_, Gtk::PACK_SHRINK);

  const std::string saveLabel(texts->markdownEditorSave());
  saveButton_ = Gtk::make_managed<AppActionButton>(saveLabel, ActionStyle::normal, theme_);
  saveButton_->set_name("markdown-source-save");
  saveButton_->setTooltip(saveLabel);
  // The slot's viewer may hold the bar a moment longer than this editor.
  const auto weak = weak_.weakRef();
  saveButton_->signal_clicked().connect([weak] {
    if (auto* self = weak.get()) self->save();
  });
  bar_->pack_start(*saveButton_, Gtk::PACK_SHRINK);
  doneButton_ = Gtk::make_managed<AppActionButton>(std::string(texts->markdownEditDone()), ActionStyle::primary, theme_);
  doneButton_->set_name("markdown-source-done");
  doneButton_->signal_clicked().connect([weak] {
    if (auto* self = weak.get()) self->done();
  });
  bar_->pack_start(*doneButton_, Gtk::PACK_SHRINK);
  if (!inputs_.bare) {
    if (inputs_.onToggleFullscreen) {
      bar_->pack_start(*Gtk::make_managed<IconButton>(std::string(texts->editorFullScreenEditorOpen()),
                                                      KitIcon::compress, theme_, inputs_.onToggleFullscreen),
                       Gtk::PACK_SHRINK);
    }
    bar_->pack_start(*Gtk::make_managed<IconButton>(std::string(texts->editorCloseEditor()), KitIcon::close, theme_,
                                                    inputs_.onClose),
                     Gtk::PACK_SHRINK);
  }
  refreshStatus();
  bar_->show_all();
}

void MarkdownSourceEditor::refreshStatus() {
  if (status_ == nullptr) return;
  const auto status = session_->status();
  status_->set_text(markdownSaveStatusText(status, *l10n_.l10n()));
  const auto& scheme = theme_().colorScheme;
  const bool trouble = status == MarkdownSaveStatus::conflict || status == MarkdownSaveStatus::failed;
  status_->override_color(rgbaOf(trouble ? scheme.error : scheme.onSurfaceVariant));
  const bool ready = session_->load() == MarkdownSourceLoad::ready;
  if (saveButton_ != nullptr) saveButton_->set_sensitive(ready);
}

void MarkdownSourceEditor::leaveSlot() {
  // A slot since given to another view keeps that view's bar.
  if (auto slot = publishedIn_.lock(); slot && slot->view().get() == static_cast<Gtk::Widget*>(bar_.get())) {
    slot->clear();
  }
  publishedIn_.reset();
}

void MarkdownSourceEditor::takeApart() {
  leaveSlot();
  if (auto* parent = dynamic_cast<Gtk::Container*>(bar_->get_parent())) parent->remove(*bar_);
  if (bodyHolder_.get_parent() != nullptr) bodyHolder_.get_parent()->remove(bodyHolder_);
  if (frame_) {
    remove(*frame_);
    frame_.reset();
  }
}

void MarkdownSourceEditor::place() {
  takeApart();
  auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* barPlace = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  barPlace->set_name("markdown-source-bar-place");
  barPlace->set_margin_start(kBarPadding);
  barPlace->set_margin_end(kBarPadding);
  barPlace->set_margin_top(4);
  barPlace->set_margin_bottom(4);
  if (!inputs_.bare) {
    // Full: a page of its own, the bar above the text.
    column->pack_start(*barPlace, Gtk::PACK_SHRINK);
    column->pack_start(bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
    barPlace->pack_start(*bar_, Gtk::PACK_EXPAND_WIDGET);
  } else if (inputs_.barSlot) {
    // The text alone; the bar goes to the slot after this frame, while the
    // editor is still there and still bare in that slot.
    column->pack_start(bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
    publishedIn_ = inputs_.barSlot;
    afterNextFrame(*this, [weak = weak_.weakRef(), target = std::weak_ptr(inputs_.barSlot)] {
      auto* self = weak.get();
      const auto slot = target.lock();
      if (self == nullptr || !slot || self->publishedIn_.lock() != slot) return;
      slot->set(std::shared_ptr<Gtk::Widget>(self->bar_));
    });
  } else {
    column->pack_start(bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*barPlace, Gtk::PACK_SHRINK);
    barPlace->pack_start(*bar_, Gtk::PACK_EXPAND_WIDGET);
  }
  frame_ = std::move(column);
  pack_start(*frame_, Gtk::PACK_EXPAND_WIDGET);
  frame_->show_all();
}

bool MarkdownSourceEditor::onKey(GdkEventKey* event) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if ((event->keyval == GDK_KEY_s || event->keyval == GDK_KEY_S) && modifiers == GDK_CONTROL_MASK) {
    save();
    return true;
  }
  return false;
}

void MarkdownSourceEditor::save() {
  if (session_->load() != MarkdownSourceLoad::ready) return;
  spawn(toTask(session_->save()), "markdown source save");
}

void MarkdownSourceEditor::done() {
  if (exiting_) return;
  if (session_->load() != MarkdownSourceLoad::ready) {
    exitSoon();
    return;
  }
  spawn(finishDone(weak_.weakRef(), session_->flush()), "markdown source done");
}

Task<void> MarkdownSourceEditor::finishDone(WeakRef<MarkdownSourceEditor> weak, Future<bool> flushed) {
  const bool saved = co_await flushed;
  // A failed flush keeps editing; the bar already shows why.
  if (saved && weak) weak->exitSoon();
}

void MarkdownSourceEditor::exitSoon() {
  if (exiting_) return;
  exiting_ = true;
  EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Leaving may free this editor: the action is held apart from it.
    const auto exit = self->inputs_.onExit;
    if (exit) exit();
  });
}

}  // namespace vessa::ui
