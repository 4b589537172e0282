#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/memory_citation_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One cited file or rollout. Inside a FilePathLinkScope that can open it the
// whole row is tappable and ends in an open arrow; elsewhere it is text.
class MemoryRefRowView : public Gtk::EventBox {
 public:
  MemoryRefRowView(MemoryRefRow row, bool opens, const AppTheme& theme, Argb colour);

  const MemoryRefRow& row() const { return row_; }
  bool opens() const { return opens_; }
  bool arrowShown() const { return arrow_ != nullptr; }
  const Gtk::Label& text() const { return text_; }
  // Opens the target through the nearest scope; nothing without one.
  void tap();

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  MemoryRefRow row_;
  bool opens_;
  Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 1};
  Gtk::Label text_;
  Gtk::Label note_;
  Gtk::Label* arrow_ = nullptr;
};

// The memory files and rollouts a Codex reply drew on: a tinted one-line
// header ("Memory · N refs") that opens upwards into the list, keeping the
// header in place on screen.
class MemoryCitationTile : public Gtk::Box {
 public:
  MemoryCitationTile(MemoryCitation citation, std::function<AppTheme()> theme, L10nContext l10n = {});

  const std::string& title() const { return title_; }
  bool expanded() const { return expanded_; }
  // While open, the list that holds it keeps it when scrolled away.
  bool wantKeepAlive() const { return expanded_; }
  Gtk::Widget& header() { return header_; }
  // The open panel's section headings and rows, in order; empty while shut.
  std::vector<std::string> headings() const;
  std::vector<MemoryRefRowView*> rows() const;
  // Through the anchored toggle, as a tap on the header.
  void tapHeader();
  void toggleExpanded();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void refresh();
  void buildPanel();
  // The panel's children live as long as the panel shows them.
  template <class W>
  W* own(std::unique_ptr<W> widget);

  MemoryCitation citation_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::string title_;
  bool expanded_ = false;
  Gtk::Box panel_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::EventBox header_;
  Gtk::Box headerRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label icon_;
  Gtk::Label titleLabel_;
  Gtk::Label chevron_;
  std::vector<std::unique_ptr<Gtk::Widget>> panelChildren_;
  std::vector<Gtk::Label*> headings_;
  std::vector<MemoryRefRowView*> rows_;
};

}  // namespace vessa::ui
