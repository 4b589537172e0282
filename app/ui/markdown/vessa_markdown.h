#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "l10n/l10n_context.h"
#include "state/markdown/vessa_markdown_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class ChatMarkdown;

// A markdown file outside the chat: the chat markdown view in document
// density with its own scrolling and table cards. `document` carries the
// text and the write-back callbacks, passed on unchanged; the page preset
// adds a centred reading column at most 900 wide with an inset that follows
// the window's width.
class VessaMarkdown : public Gtk::Box {
 public:
  VessaMarkdown(ChatMarkdownInputs document, VessaMarkdownPreset preset, std::function<AppTheme()> theme,
                L10nContext l10n = {});
  ~VessaMarkdown() override;

  void update(ChatMarkdownInputs document, VessaMarkdownPreset preset);
  ChatMarkdown& markdown() { return *markdown_; }
  VessaMarkdownPreset preset() const { return preset_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  double screenWidth() const;
  void apply();

  ChatMarkdownInputs document_;
  VessaMarkdownPreset preset_;
  std::function<AppTheme()> theme_;
  ChatMarkdown* markdown_ = nullptr;
  std::optional<double> appliedInset_;
  sigc::connection pendingInset_;
};

}  // namespace vessa::ui
