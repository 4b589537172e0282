#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/kit/context_menu_items.h"
#include "l10n/l10n_context.h"
#include "state/composer/quote_sheet_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The "Quote" item of the selection menu at `at`, none without a target or
// for a blank selection. Pressing it opens the quote sheet with the project
// and source of the scope around `at` as they were when the menu was made.
std::optional<ContextMenuItem> buildQuoteMenuItem(Gtk::Widget& at, const std::optional<std::string>& selectedText,
                                                  const std::optional<AgentSessionKey>& target);

// Shows the sheet over the overlay around `at` and hands the quote where
// the user chose; completes when done. A blank selection, or
// `at` outside a quote scope or an overlay, shows nothing.
Future<void> showQuoteSheet(Gtk::Widget& at, ProviderContainer& container, std::optional<std::string> projectId,
                            std::string selectedText, AgentSessionKey target, std::optional<std::string> sourcePath);

// The file the quote comes from, with the switch that leaves it out.
class QuoteSourceRow : public Gtk::EventBox {
 public:
  QuoteSourceRow(std::string reference, bool include, const AppLocalizations& texts, std::function<AppTheme()> theme,
                 std::function<void(bool)> onChanged);
  void setInclude(bool include);
  Gtk::Switch& toggle() { return switch_; }

 private:
  void restyle();

  std::string tooltipOn_, tooltipOff_;
  std::function<AppTheme()> theme_;
  std::function<void(bool)> onChanged_;
  bool include_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label icon_;
  Gtk::Label reference_;
  Gtk::Switch switch_;
};

// The sheet's content: the source row, the quoted text under a rule and
// the comment field, which takes the focus when shown.
class QuoteSheetBody : public Gtk::Box {
 public:
  QuoteSheetBody(std::string selectedText, std::optional<std::string> sourceReference, bool includeSource,
                 std::function<void(bool)> onIncludeSourceChanged, std::function<void(std::string)> onCommentChanged,
                 const AppLocalizations& texts, std::function<AppTheme()> theme);

  Gtk::TextView& comment() { return comment_; }
  QuoteSourceRow* sourceRow() const { return sourceRow_; }

 private:
  void setIncludeSource(bool include);
  bool drawFrame(const Cairo::RefPtr<Cairo::Context>& cr);

  std::function<AppTheme()> theme_;
  std::function<void(bool)> onIncludeSourceChanged_;
  std::function<void(std::string)> onCommentChanged_;
  bool includeSource_;
  QuoteSourceRow* sourceRow_ = nullptr;
  Gtk::Box quoted_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::DrawingArea rule_;
  Gtk::Label text_;
  Gtk::EventBox frame_;
  Gtk::Overlay field_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView comment_;
  Gtk::Label hint_;
};

}  // namespace vessa::ui
