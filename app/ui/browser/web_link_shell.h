#pragma once

// The in-app browser over the whole window: the page of the active slot
// (this build's page tunnels its host-local address to the system browser)
// with the link bar, or the web home page with its quick dial; the tab
// strip and the transfer bar below. Closing it ends every page and tunnel
// it opened.

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/browser/web_link_shell_model.h"

namespace vessa::ui {

struct FrameContext;
class BrowserTabStrip;
class BrowserTransferBar;
class HomeActions;
class LinkBar;
class MorphingOverlayChrome;
class WebHomePage;
class WebPreviewView;

class WebLinkShell : public Gtk::Box {
 public:
  WebLinkShell(FrameContext& context, WebLinkShellParams params);
  ~WebLinkShell() override;

  WebLinkShellModel& model() { return *model_; }
  // The system back gesture (Escape): true when the shell handled it, false
  // when its route should simply go.
  bool back();

 private:
  void refresh();
  void syncPages();
  std::string hostLabelFor(const std::string& hostId) const;

  FrameContext& context_;
  std::unique_ptr<WebLinkShellModel> model_;
  MorphingOverlayChrome* chrome_ = nullptr;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Stack pages_;
  Gtk::Box empty_;
  WebHomePage* home_ = nullptr;
  HomeActions* homeActions_ = nullptr;
  LinkBar* linkBar_ = nullptr;
  Gtk::Box bottom_{Gtk::ORIENTATION_VERTICAL};
  BrowserTransferBar* transferBar_ = nullptr;
  BrowserTabStrip* strip_ = nullptr;
  // The page view of each slot host, by its identity key.
  std::map<std::string, WebPreviewView*> views_;
  std::vector<ProviderSubscription> watching_;
  bool refreshing_ = false;
  WeakRefFactory<WebLinkShell> weak_{this};
};

// Pushes the shell's route over the window.
void presentWebLinkShell(FrameContext& context, WebLinkShellParams params);

}  // namespace vessa::ui
