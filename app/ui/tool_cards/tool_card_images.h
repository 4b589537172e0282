#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async_value.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/chat/agent_images.h"
#include "state/tool_cards/tool_card_body_model.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/attachment_tiles.h"

namespace vessa {
struct DecodedMarkdownImage;
}

namespace vessa::ui {

class PulseSpinner;

inline constexpr int kToolImageMaxHeight = 260;
inline constexpr int kToolImageBoxHeight = 120;

// The framed content of an image tile: the picture fitted inside (at most
// 260 high) with its corner badge, the broken-image glyph, an error with its
// text, or the pulse spinner while loading.
class ToolImageFrame : public AttachmentTapTarget {
 public:
  explicit ToolImageFrame(std::function<AppTheme()> theme);
  ~ToolImageFrame() override;

  void showLoading();
  // Decodes the bytes off the loop; the previous picture stays meanwhile.
  void showBytes(const std::string& bytes, bool svg);
  void showError(std::string text);
  // Taps act only while a picture is shown.
  void setPictureTap(std::function<void()> onTap);

  bool loading() const { return spinner_ != nullptr; }
  bool hasPicture() const { return image_ != nullptr; }
  bool broken() const { return broken_; }
  const std::string& errorText() const { return error_; }
  bool tappable() const override { return hasPicture() && static_cast<bool>(pictureTap_); }
  const std::shared_ptr<const DecodedMarkdownImage>& image() const { return image_; }
  AppTheme theme() const { return theme_(); }

 private:
  void setSpinner(bool on);

  std::function<AppTheme()> theme_;
  std::shared_ptr<const DecodedMarkdownImage> image_;
  bool broken_ = false;
  std::string error_;
  std::string decodedBytes_;
  std::function<void()> pictureTap_;
  Gtk::Overlay layers_;
  Gtk::DrawingArea* face_ = nullptr;
  PulseSpinner* spinner_ = nullptr;
  WeakRefFactory<ToolImageFrame> weak_{this};
};

// An image file on the host, read as soon as the tile is built; a tap opens
// it through the chat's file-path actions.
class ImagePreviewTile : public Gtk::Box {
 public:
  ImagePreviewTile(ProviderContainer& container, std::string hostId, std::string path,
                   std::function<AppTheme()> theme, L10nContext l10n);
  ToolImageFrame& frame() { return frame_; }

 private:
  void follow(const AsyncValue<AgentImageBytes>& image);

  std::string path_;
  L10nContext l10n_;
  ToolImageFrame frame_;
  ProviderSubscription watching_;
};

// Image bytes held in memory; a tap opens them full screen.
class InlineImageFrame : public ToolImageFrame {
 public:
  InlineImageFrame(const GrokDecodedImage& image, std::function<AppTheme()> theme);
};

// One tappable line of the inline images tile: a glyph, a text of at most
// two lines and an optional trailing text.
class ToolStatusRow : public AttachmentTapTarget {
 public:
  ToolStatusRow(KitIcon leading, Argb leadingColor, const std::string& text, const std::optional<std::string>& trailing,
                std::function<void()> onTap, const AppTheme& theme);
  const Gtk::Label& text() const { return text_; }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label leading_;
  Gtk::Label text_;
  Gtk::Label trailing_;
};

// Images the transcript embeds in a tool result: nothing is read until the
// user taps "Tap to load image".
class InlineImagesTile : public Gtk::Box {
 public:
  InlineImagesTile(ProviderContainer& container, GrokInlineImageKey key, std::function<AppTheme()> theme,
                   L10nContext l10n);
  ~InlineImagesTile() override;

  const InlineImagesTileFace& face() const { return face_; }
  bool loadRequested() const { return loadRequested_; }
  // The status row shown now, if any.
  ToolStatusRow* statusRow() const { return statusRow_; }

 private:
  void requestLoad();
  void retry();
  std::function<void()> later(std::function<void()> action);
  void show(const AsyncValue<GrokInlineImages>* images);

  ProviderContainer& container_;
  GrokInlineImageKey key_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  bool loadRequested_ = false;
  InlineImagesTileFace face_;
  std::optional<InlineImagesTileFace> shown_;
  GrokInlineImages shownImages_;
  ToolStatusRow* statusRow_ = nullptr;
  ProviderSubscription watching_;
  WeakRefFactory<InlineImagesTile> weak_{this};
};

}  // namespace vessa::ui
