#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace vessa {

// The rename dialog's state: editing, saving, or back to editing with the
// host's error. The view draws it and closes itself when told the save
// succeeded. Main loop only.
class SessionRenameForm : public std::enable_shared_from_this<SessionRenameForm> {
 public:
  using Save = std::function<Task<void>(std::string)>;

  static std::shared_ptr<SessionRenameForm> create(std::string initialName, Save save);

  const std::string& initialName() const { return initialName_; }
  bool saving() const { return saving_; }
  const std::optional<std::string>& error() const { return error_; }
  // "Save", or "Saving…" while saving.
  std::string primaryLabel() const;

  // Checks the text and starts the save; nothing while a save runs. A text
  // that is not a name of 1 to 200 code points on one line only shows why.
  void submit(std::string_view text);

  // Told of every change, and of a save that succeeded; cleared by the view
  // when it goes, after which a running save ends unseen.
  std::function<void()> onChanged;
  std::function<void()> onSaved;

 private:
  SessionRenameForm(std::string initialName, Save save);
  static Task<void> runSave(std::shared_ptr<SessionRenameForm> form, std::string name);
  void changed() const;

  std::string initialName_;
  Save save_;
  bool saving_ = false;
  std::optional<std::string> error_;
};

}  // namespace vessa
