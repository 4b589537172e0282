#pragma once

// The content area above a composer, with the composer's large image
// preview laid over it while that composer's image is shown. A preview of
// another composer is closed once this area is on screen.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "theme/app_theme.h"
#include "ui/files/pan_zoom_image.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class PulseSpinner;
class SwipeableImageGallery;

// One image of the preview: kept bytes, or the host's file by its path.
class ComposerImagePreviewPage : public PanZoomImage {
 public:
  enum class Phase { loading, shown, failed };

  ComposerImagePreviewPage(ProviderContainer& container, const AppLocalizations& texts,
                           std::function<AppTheme()> theme, std::string hostId, std::string path,
                           AttachmentBytes bytes, double maxScale);
  ~ComposerImagePreviewPage() override;

  const std::string& path() const { return path_; }
  Phase phase() const { return phase_; }
  // The failed host read as the user reads it.
  const std::string& errorText() const { return errorText_; }
  // Reads the host's file again.
  void retry();
  std::function<void()> onPhaseChanged;

 private:
  void setPhase(Phase phase, std::string errorText = {});
  void decode(std::string bytes);

  ProviderContainer& container_;
  const AppLocalizations& texts_;
  std::string hostId_;
  std::string path_;
  Phase phase_ = Phase::loading;
  std::string errorText_;
  bool fromHost_ = false;
  ProviderSubscription watching_;
  WeakRefFactory<ComposerImagePreviewPage> weak_{this};
};

// The rounded panel over the whole area: the image (a gallery from four on),
// what a host read is doing, and the collapse button.
class ComposerImagePreviewPanel : public Gtk::Overlay {
 public:
  ComposerImagePreviewPanel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                            std::function<AppTheme()> theme, const ComposerImagePreview& preview);
  ~ComposerImagePreviewPanel() override;

  // Whether it shows these pages of this host; then only the shown page
  // follows a new preview.
  bool shows(const ComposerImagePreview& preview) const;
  void follow(const ComposerImagePreview& preview);

  SwipeableImageGallery* gallery() const { return gallery_; }
  ComposerImagePreviewPage* currentPage() const;
  Gtk::Widget& collapseButton();
  Gtk::Button& retryButton() { return retry_; }
  const Gtk::Label& errorLabel() const { return error_; }
  bool spinnerShown() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  class CollapseButton;

  ComposerImagePreviewPage* pageOf(const std::string& path, bool current);
  void showStatus();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  ComposerImagePreview preview_;
  ComposerImagePreviewLayout layout_;
  Gtk::Box frame_;
  SwipeableImageGallery* gallery_ = nullptr;
  ComposerImagePreviewPage* single_ = nullptr;
  std::vector<ComposerImagePreviewPage*> pages_;
  Gtk::Box failure_;
  Gtk::Label brokenIcon_;
  Gtk::Label error_;
  Gtk::Button retry_;
  PulseSpinner* spinner_ = nullptr;
  CollapseButton* collapse_ = nullptr;
};

class ComposerImagePreviewHost : public Gtk::Overlay {
 public:
  // `content` is managed; `container` outlives the host.
  ComposerImagePreviewHost(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                           std::function<AppTheme()> theme, std::string ownerKey, Gtk::Widget& content);
  ~ComposerImagePreviewHost() override;

  // The composer whose preview this area shows, as a session switch makes
  // it another.
  void setOwnerKey(std::string ownerKey);
  // Shown while this host's composer has an image open; null otherwise.
  ComposerImagePreviewPanel* panel() const { return panel_; }

 private:
  void follow(const std::optional<ComposerImagePreview>& preview);
  void discard(ComposerImagePreviewPanel* panel);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  std::string owner_;
  ComposerImagePreviewPanel* panel_ = nullptr;
  ProviderSubscription watching_;
  WeakRefFactory<ComposerImagePreviewHost> weak_{this};
};

}  // namespace vessa::ui
