#pragma once

// The step a Windows computer shows: it connects to other hosts, and an
// optional section turns it into a host through WSL 2.

#include <gtkmm/box.h>

#include <memory>

#include "core/memory/weak_ref.h"

#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa {
class ProviderContainer;
class WindowsHostStepModel;
}

namespace vessa::ui {

class WindowsHostStep : public Gtk::Box {
 public:
  WindowsHostStep(const SetupStepContext& context, ProviderContainer& container);
  ~WindowsHostStep() override;
  const WindowsHostStepModel& model() const { return *model_; }

 private:
  struct Parts;
  void rebuildBody();
  SetupStepContext context_;
  std::unique_ptr<WindowsHostStepModel> model_;
  std::unique_ptr<Parts> parts_;
  WeakRefFactory<WindowsHostStep> alive_{this};
};

}  // namespace vessa::ui
