#pragma once

// The band of attachment tiles above a composer's field, and the attachment
// actions behind it. A composer places the strip and calls its actions from
// its attach button, its paste keys and its text changes; everything the
// strip decides is composer_attachment_actions' and the strip model's.

#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "state/composer/attachments/composer_attachment_actions.h"
#include "state/composer/attachments/composer_attachment_tile_painter.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class HorizontalPointerScroll;
class PulseSpinner;

// The clipboard's image through the platform's image channel; none without
// the engine bound or an image on the clipboard.
Task<std::optional<ClipboardImage>> readPlatformClipboardImage(ProviderContainer& container);
// The clipboard's text; none when it holds none or only an empty text.
Task<std::optional<std::string>> readDisplayClipboardText(Glib::RefPtr<Gtk::Clipboard> clipboard);

// One 72 × 72 tile: its face painted, a remove button in its corner, a tap
// for image and file tiles, and "Send original" on a long press or a right
// click of a kept picture.
class ComposerAttachmentTileView : public Gtk::EventBox {
 public:
  struct Actions {
    std::function<void()> onTap;
    std::function<void()> onRemove;
    std::function<void()> onSendOriginal;
  };

  ComposerAttachmentTileView(ProviderContainer& container, std::function<AppTheme()> theme);
  ~ComposerAttachmentTileView() override;

  void setTile(const ComposerAttachmentTile& tile, const std::string& hostId, Actions actions);

  const ComposerAttachmentTile& tile() const { return tile_; }
  const ComposerTilePicture& picture() const { return picture_; }
  bool loading() const { return picture_.state == ComposerTilePicture::State::loading; }
  Gtk::Widget& face() { return face_; }
  Gtk::Widget& removeButton() { return removeTarget_; }
  // The failed tile's error mark, which carries the error as its tooltip.
  Gtk::Widget& errorMark() { return errorTarget_; }
  // The tile's tap, as a click or Enter gives it; nothing on a pending tile.
  void tap();
  // The one-entry menu, when the tile offers it; false otherwise.
  bool openSendOriginalMenu(double x, double y);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void showPicture(AttachmentBytes bytes);
  void watchHostImage(const std::string& hostId, const std::string& path);
  void setPicture(ComposerTilePicture picture);
  bool drawFace(const Cairo::RefPtr<Cairo::Context>& cr);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  ComposerAttachmentTile tile_;
  Actions actions_;
  ComposerTilePicture picture_;
  // What the picture shows or is decoding, so an unchanged tile is not
  // decoded again.
  AttachmentBytes pictureBytes_;
  std::optional<std::pair<std::string, std::string>> watchedImage_;
  ProviderSubscription watching_;
  Gtk::Overlay layers_;
  Gtk::DrawingArea face_;
  Gtk::EventBox removeTarget_;
  Gtk::EventBox errorTarget_;
  PulseSpinner* spinner_ = nullptr;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool pressed_ = false;
  bool held_ = false;
  WeakRefFactory<ComposerAttachmentTileView> weak_{this};
};

struct ComposerAttachmentStripInputs {
  ComposerAttachmentHost host;
  ComposerTextAccess text;
  // Unset members use this platform's: the native file chooser, the image
  // clipboard channel and the display's clipboard text.
  ComposerAttachmentPlatform platform;
};

class ComposerAttachmentStrip : public Gtk::Box {
 public:
  // `container` and `attachments` outlive the strip.
  ComposerAttachmentStrip(ProviderContainer& container, ComposerAttachments& attachments,
                          std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                          ComposerAttachmentStripInputs inputs);
  ~ComposerAttachmentStrip() override;

  // What a composer calls from its controls.
  void attachFile();
  void pasteClipboard();
  void pasteImageFromClipboard();
  void syncAttachments();
  // The text names pasted files or images no attachment holds.
  bool holdsUnattachedPaths() const;

  ComposerAttachmentActions& actions() { return *actions_; }
  const ComposerAttachmentStripModel& model() const { return model_; }
  const std::vector<ComposerAttachmentTileView*>& tiles() const { return tiles_; }
  bool countLineShown() const;

 private:
  void refresh();
  ComposerAttachmentTileView::Actions actionsFor(const ComposerAttachmentTile& tile);
  ComposerAttachmentPlatform platformDefaults(ComposerAttachmentPlatform given);
  bool drawCountLine(const Cairo::RefPtr<Cairo::Context>& cr);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  std::string hostId_;
  std::string previewOwner_;
  std::unique_ptr<ComposerAttachmentActions> actions_;
  ComposerAttachmentStripModel model_;
  std::optional<std::string> previewPath_;
  ProviderSubscription previewWatch_;
  Gtk::DrawingArea countLine_;
  Gtk::Box row_;
  HorizontalPointerScroll* scroller_ = nullptr;
  std::vector<ComposerAttachmentTileView*> tiles_;
  WeakRefFactory<ComposerAttachmentStrip> weak_{this};
};

}  // namespace vessa::ui
