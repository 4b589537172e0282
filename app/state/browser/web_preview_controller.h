#pragma once

// What a shown web page tells the view around it (the file preview, the
// browser), and the page actions it lends that view. The page view attaches
// its actions once its web view is ready; without one (this build has no web
// view) nothing is attached and the status keeps no address.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/listenable.h"

namespace vessa {

struct WebPreviewStatus {
  std::optional<std::string> address;
  bool devServer = false;
  bool navigatedAway = false;
  bool canGoBack = false;
  bool crashed = false;
  bool loading = false;

  // Each field given replaces the held one; the address can be replaced
  // but not cleared this way.
  struct Changes {
    std::optional<std::string> address;
    std::optional<bool> devServer;
    std::optional<bool> navigatedAway;
    std::optional<bool> canGoBack;
    std::optional<bool> crashed;
    std::optional<bool> loading;
  };
  WebPreviewStatus copyWith(const Changes& changes) const;

  bool operator==(const WebPreviewStatus&) const = default;
};

struct WebPreviewPageActions {
  std::function<Task<void>()> goBack;
  // Called by the page view itself; its presence means a page is attached.
  std::function<Task<void>()> pageOwn;
  std::function<Task<std::optional<std::string>>()> currentTitle;
  std::function<Task<void>(std::string uri)> loadUrl;
  std::function<Task<std::optional<double>>()> captureScrollY;
};

class WebPreviewController : public Listenable {
 public:
  WebPreviewController() = default;
  ~WebPreviewController() override { *disposed_ = true; }

  const WebPreviewStatus& value() const { return value_; }
  // Updates made in one turn reach the listeners as one change to the last
  // of them, after the current work. A status equal to the shown one is
  // ignored, even while another is pending: the pending one is still shown.
  void update(WebPreviewStatus status);

  void attachActions(WebPreviewPageActions actions);
  bool pageAttached() const { return static_cast<bool>(actions_.pageOwn); }
  Task<void> loadUrl(std::string uri);
  Task<void> goBack();
  Task<std::optional<double>> captureScrollY();
  Task<std::optional<std::string>> currentTitle();
  // Drops the page's actions and returns to the empty status.
  void detachActions();
  // Nobody hears anything afterwards.
  void dispose();
  bool disposed() const { return *disposed_; }

 private:
  void publishPending();

  WebPreviewStatus value_;
  std::optional<WebPreviewStatus> pending_;
  bool scheduled_ = false;
  // Shared with a scheduled publication, which may outlive the controller.
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
  WebPreviewPageActions actions_;
};

}  // namespace vessa
