#pragma once

// What a preview shows instead of a body: a card for a file it cannot show
// (with its actions), and the failure of a read with a retry.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;

struct PreviewFallbackActions {
  std::function<void()> onCopyPath;
  std::function<void()> onDownload;
  std::optional<std::string> openLabel;
  std::function<void()> onOpen;
};

// The icon, the message and a row of the given actions: open (filled),
// download (filled unless there is an open), copy path (outlined).
class PreviewFallbackCard : public Gtk::Box {
 public:
  PreviewFallbackCard(std::function<AppTheme()> theme, KitIcon icon, const std::string& message,
                      PreviewFallbackActions actions, const std::string& openText, const std::string& downloadText,
                      const std::string& copyPathText);

  const std::string& message() const { return message_; }
  // The row's buttons in their order.
  const std::vector<AppActionButton*>& buttons() const { return buttons_; }

 private:
  std::string message_;
  std::vector<AppActionButton*> buttons_;
};

// An error icon and the failure's message in the error colour, and Retry.
class PreviewErrorBody : public Gtk::Box {
 public:
  PreviewErrorBody(std::function<AppTheme()> theme, const std::string& message, std::function<void()> onRetry,
                   const std::string& retryText);

  const std::string& message() const { return message_; }
  AppActionButton& retry() { return *retry_; }

 private:
  std::string message_;
  AppActionButton* retry_ = nullptr;
};

}  // namespace vessa::ui
