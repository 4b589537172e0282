#include "ui/frame/notification_permission_prompt.h"

namespace vessa::ui {

// GTK gives every shown widget at least a pixel; one never shown gives none.
NotificationPermissionPrompt::NotificationPermissionPrompt() {
  set_has_window(false);
  set_no_show_all(true);
}

}  // namespace vessa::ui
