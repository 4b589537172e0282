#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/devices/account_device_record.h"
#include "state/reachable/reachable_endpoints_editor.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;
class AppSegmentedControl;

// The editor of a device's external addresses inside its sheet: the list
// with its add, edit and remove buttons, or the form of one address in its
// place. It only draws the editor's model and hands it what the user does.
class ReachableEndpointsEditorView : public Gtk::Box {
 public:
  ReachableEndpointsEditorView(FrameContext context, std::shared_ptr<ReachableEndpointsEditor> editor);
  ~ReachableEndpointsEditorView() override;

  ReachableEndpointsEditor& editor() { return *editor_; }
  Gtk::Entry& host() { return host_; }
  Gtk::Entry& port() { return port_; }

 private:
  void refresh();
  void showRows(const ReachableEndpointsEditorModel& model);
  void showForm(const ReachableEndpointFormModel& form);
  void submit();
  void confirmRemove(std::size_t index);
  void told(ReachableEndpointsSaveOutcome outcome);
  // The editor outlives a view closed while its save runs.
  static Task<void> submitEndpoint(std::shared_ptr<ReachableEndpointsEditor> editor,
                                   WeakRef<ReachableEndpointsEditorView> view);
  static Task<void> removeEndpoint(std::shared_ptr<ReachableEndpointsEditor> editor,
                                   WeakRef<ReachableEndpointsEditorView> view, FrameContext context, std::size_t index,
                                   ReachableEndpointRowModel row);

  FrameContext context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<ReachableEndpointsEditor> editor_;
  std::optional<std::vector<ReachableEndpointRowModel>> shownRows_;
  bool shownReadOnly_ = false;
  // Set while the view writes the model's draft into its fields.
  bool writing_ = false;

  Gtk::Box listPage_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label empty_;
  Gtk::Label full_;
  Gtk::Label readOnly_;
  AppActionButton* add_ = nullptr;

  Gtk::Box formPage_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Label formTitle_;
  Gtk::Label hostLabel_;
  Gtk::Entry host_;
  Gtk::Label hostHelper_;
  Gtk::Label hostError_;
  Gtk::Label portLabel_;
  Gtk::Entry port_;
  Gtk::Label portHelper_;
  Gtk::Label portError_;
  Gtk::Label transportLabel_;
  AppSegmentedControl* transport_ = nullptr;
  Gtk::Label routeClassLabel_;
  AppSegmentedControl* routeClass_ = nullptr;
  Gtk::Label duplicateError_;
  AppActionButton* save_ = nullptr;
  AppActionButton* cancel_ = nullptr;
  WeakRefFactory<ReachableEndpointsEditorView> weak_{this};
};

// The overlay "External addresses" with the editor of the device
// `installationId`'s endpoints: editable on this device, read only for any
// other. Completes when it closes.
Task<void> showReachableEndpointsSheet(FrameContext context, std::vector<ReachableEndpoint> endpoints,
                                       std::string installationId);

}  // namespace vessa::ui
