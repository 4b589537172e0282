#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "l10n/l10n_context.h"
#include "state/browser/web_preview_controller.h"
#include "state/browser/web_preview_page.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;

struct WebPreviewViewInputs {
  std::string hostId;
  // The host file (file mode); empty for an address.
  std::string path;
  bool staticOnly = false;
  std::shared_ptr<WebPreviewController> controller;
  bool appFullscreen = false;
  // Set for an address (address mode).
  std::optional<std::string> address;
  std::function<AppTheme()> theme;
  L10nContext l10n;
  WebPreviewPageEnvironment environment;
  // A page its owner keeps, starts and stops (the browser shell's slots);
  // none: the view makes its own and ends it when removed.
  std::shared_ptr<WebPreviewPage> page;
};

// Something served on a host, shown in the system browser through a local
// tunnel (this build has no web view): a spinner while it starts, then
// "Opened in your browser.", the fallback body when the file is not for
// the web, or the reason it failed with the server's log and a retry. It
// starts when first shown and ends everything it opened when removed.
class WebPreviewView : public Gtk::Box {
 public:
  // `fallback`, when given, is managed.
  WebPreviewView(WebPreviewViewInputs inputs, Gtk::Widget* fallback);
  ~WebPreviewView() override;

  const WebPreviewViewInputs& inputs() const { return inputs_; }
  WebPreviewPage& page() { return *page_; }
  Gtk::Button& retry();
  // The page shown now: "loading", "unavailable", "opened", "nothing" or "message".
  std::string shownPage() const;

 protected:
  void on_map() override;

 private:
  void refresh();

  WebPreviewViewInputs inputs_;
  std::shared_ptr<WebPreviewPage> page_;
  bool ownsPage_ = true;
  Gtk::Stack pages_;
  Gtk::Label* message_ = nullptr;
  Gtk::Widget* logBox_ = nullptr;
  Gtk::Label* log_ = nullptr;
  AppActionButton* retry_ = nullptr;
  ListenerRegistration listening_;
};

}  // namespace vessa::ui
