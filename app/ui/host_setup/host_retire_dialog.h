#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/hosts/account_host.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class NoticeRow;
class PulseSpinner;

// The body of the retire dialog: the warning, the code field, progress, the
// error and the resend button. It redraws on every change of the flow and
// once a second for the countdown. The field keeps its own text: a code the
// backend refused stays there for the user to edit.
class HostRetireContent : public Gtk::Box {
 public:
  HostRetireContent(FrameContext& context, AccountHost host, Gtk::Button& confirm);
  ~HostRetireContent() override;

  // Retires when the code may be confirmed; on success closes the dialog
  // (if it is still open) and says so.
  void attemptRetire();
  void focusCode();

 private:
  void refresh();

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  AccountHost host_;
  Gtk::Button& confirm_;
  ProviderSubscription state_;
  Timer tick_;
  std::unique_ptr<NoticeRow> warning_;
  Gtk::Entry code_;
  std::unique_ptr<PulseSpinner> progress_;
  std::unique_ptr<NoticeRow> error_;
  Gtk::Button resend_;
  WeakRefFactory<HostRetireContent> weak_{this};
};

// Removes another computer of the account, confirmed by a code mailed to the
// signed-in user. The flow starts when the dialog opens and is cancelled
// when it closes, however it closes. Completes once the dialog has closed.
Task<void> showHostRetireDialog(FrameContext& context, AccountHost host);

}  // namespace vessa::ui
