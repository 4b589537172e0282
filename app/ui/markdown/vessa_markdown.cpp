/*
 * Keeps a document and its preset and derives the inner view's inputs from them, the current theme
 * and the window width. `update` applies new values at once, while an allocation that changes a
 * page's inset schedules `apply` for later.
 */
#include "ui/markdown/vessa_markdown.h"

#include <glibmm/main.h>

#include "domain/kit/overlays/overlay_size_rules.h"
#include "ui/markdown/chat_markdown.h"

namespace vessa::ui {

VessaMarkdown::VessaMarkdown(ChatMarkdownInputs document, VessaMarkdownPreset preset, std::function<AppTheme()> theme,
                             L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), document_(std::move(document)), preset_(preset), theme_(std::move(theme)) {
  appliedInset_ = overlayPaddingFor(screenWidth());
  markdown_ = Gtk::make_managed<ChatMarkdown>(vessaMarkdownInputs(document_, preset_, theme_(), screenWidth()), theme_,
                                              std::move(l10n));
  pack_start(*markdown_, Gtk::PACK_EXPAND_WIDGET);
}

// The idle callback holds `this` and must not run after destruction.
VessaMarkdown::~VessaMarkdown() { pendingInset_.disconnect(); }

void VessaMarkdown::update(ChatMarkdownInputs document, VessaMarkdownPreset preset) {
  document_ = std::move(document);
  preset_ = preset;
  apply();
}

void VessaMarkdown::apply() {
  // Recorded so that the next allocation at this width does not schedule another apply.
  appliedInset_ = overlayPaddingFor(screenWidth());
  markdown_->update(vessaMarkdownInputs(document_, preset_, theme_(), screenWidth()));
  queue_resize();
}

double VessaMarkdown::screenWidth() const {
  const Gtk::Widget* toplevel = get_toplevel();
  // Outside a window, `get_toplevel` returns the topmost ancestor, so the widget's own width is
  // used instead.
  if (toplevel && toplevel->get_is_toplevel()) return toplevel->get_allocated_width();
  return get_allocated_width();
}

void VessaMarkdown::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const VessaMarkdownColumn column = vessaMarkdownColumn(preset_, allocation.get_width());
  // The column is relative to this widget: an allocation at 10 with a column at 40 puts the child
  // at 50.
  Gtk::Allocation child(allocation.get_x() + static_cast<int>(column.x), allocation.get_y(),
                        static_cast<int>(column.width), allocation.get_height());
  markdown_->size_allocate(child);
  // The inset follows the window; changing it in the middle of an
  // allocation would lay out again inside this one.
  if (preset_ == VessaMarkdownPreset::page && overlayPaddingFor(screenWidth()) != appliedInset_ &&
      !pendingInset_.connected()) {
    // Returning false runs this once and disconnects it, so a later change of inset can schedule
    // again.
    pendingInset_ = Glib::signal_idle().connect([this] {
      apply();
      return false;
    });
  }
}

}  // namespace vessa::ui
