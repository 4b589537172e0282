#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "state/diagnostics/connection_diagnostics_sheet_model.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

class ChatDataRouteSwitch;

// One event of the log, row `index` counting from the newest, in the
// monospace face: its age and stage, its host with duration and error, and
// the candidates it named when there were any.
class EventRow : public Gtk::Box {
 public:
  EventRow(const AppTheme& theme, std::size_t index);
  void setRow(const ConnectionDiagnosticRow& row);

 private:
  Gtk::Box first_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label age_;
  Gtk::Label stage_;
  Gtk::Label detail_;
  Gtk::Label candidates_;
};

// The account relay hops in use, one line each, under a title; nothing at
// all while no hop is in use.
class RelayRouteSummary : public Gtk::Box {
 public:
  RelayRouteSummary(FrameContext& context, const std::vector<RelayHopLabels>& hops);
};

// Puts the whole log, oldest first, on the clipboard and says so while the
// sheet is still shown. Disabled while the log is empty.
class CopyDiagnosticsButton : public AppActionButton {
 public:
  explicit CopyDiagnosticsButton(FrameContext& context);
  ~CopyDiagnosticsButton() override;

 private:
  void copy();

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  ProviderSubscription events_;
};

// The recent events of the app-wide log, newest first, following every new
// snapshot; the data route switch and the relay route above them.
class ConnectionDiagnosticsView : public Gtk::Box {
 public:
  explicit ConnectionDiagnosticsView(FrameContext& context);
  ~ConnectionDiagnosticsView() override;

 private:
  void refresh();

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::unique_ptr<ChatDataRouteSwitch> dataRoute_;
  std::unique_ptr<RelayRouteSummary> relayRoute_;
  Gtk::Label empty_;
  Gtk::Box rowsBox_{Gtk::ORIENTATION_VERTICAL, 10};
  std::vector<std::unique_ptr<EventRow>> rows_;
  ProviderSubscription events_;
};

// The sheet of the log, with its copy button beside the title. Completes
// once it has closed.
Task<void> showConnectionDiagnosticsSheet(FrameContext& context);

}  // namespace vessa::ui
