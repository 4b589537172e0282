#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/async/async_value.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "state/chat/agent_images.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/chat_image_preview.h"

namespace vessa {
class WebImageLoads;
}

namespace vessa::ui {

class OutlinedClipBox;
class PulseSpinner;

inline constexpr int kAttachmentTileSize = 76;

// A tile the user taps with the pointer or, focused, with Enter or space;
// without a tap it takes neither.
class AttachmentTapTarget : public Gtk::EventBox {
 public:
  AttachmentTapTarget();
  // Whether a tap acts now.
  virtual bool tappable() const { return static_cast<bool>(onTap_); }
  // As the user's tap: nothing unless tappable.
  void tap();
  // Read out as a button with this name.
  void setAccessibleName(const std::string& name);

 protected:
  void setOnTap(std::function<void()> onTap);
  // Focusable while tappable.
  void refreshTappable();
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool hovered() const { return hovered_ || pressed_; }

 private:
  std::function<void()> onTap_;
  bool hovered_ = false;
  bool pressed_ = false;
};

// What a square tile paints: a picture cropped to fill, a centred glyph, or
// a centred text, with an optional badge glyph in the corner.
class AttachmentTileFace : public Gtk::DrawingArea {
 public:
  explicit AttachmentTileFace(std::function<AppTheme()> theme);
  // The previous picture stays until a new one is given.
  void setImage(std::shared_ptr<const DecodedMarkdownImage> image);
  void setGlyph(std::optional<KitIcon> glyph);
  void setText(std::string text);
  void setBadge(std::optional<KitIcon> badge);
  void setTint(bool tint);
  bool hasImage() const { return image_ != nullptr; }
  std::optional<KitIcon> glyph() const { return image_ ? std::nullopt : glyph_; }
  const std::string& text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  std::shared_ptr<const DecodedMarkdownImage> image_;
  std::optional<KitIcon> glyph_;
  std::string text_;
  std::optional<KitIcon> badge_;
  bool tint_ = false;
};

// The 76 × 76 outlined square the image tiles share.
class AttachmentSquare : public AttachmentTapTarget {
 public:
  explicit AttachmentSquare(std::function<AppTheme()> theme);
  ~AttachmentSquare() override;
  AttachmentTileFace& face() { return face_; }
  const AttachmentTileFace& face() const { return face_; }
  // The spinner in place of the face, or the face back.
  void setLoading(bool loading);
  bool loading() const { return spinner_ != nullptr; }

 protected:
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  std::function<AppTheme()> theme_;

 private:
  OutlinedClipBox* clip_;
  Gtk::Overlay layers_;
  AttachmentTileFace face_;
  PulseSpinner* spinner_ = nullptr;
};

// A host image by its path, read through the chat's agent images.
class HostImageThumbnail : public AttachmentSquare {
 public:
  HostImageThumbnail(ProviderContainer& container, std::string path, std::string hostId,
                     std::vector<std::string> gallery, std::function<AppTheme()> theme);
  ~HostImageThumbnail() override;
  bool broken() const { return !loading() && !face().hasImage(); }

 private:
  void follow(const AsyncValue<AgentImageBytes>& image);

  std::string path_;
  std::vector<std::string> gallery_;
  ProviderSubscription watching_;
  // The bytes the face shows or is decoding, so an unchanged value is not
  // decoded again.
  std::string decodedBytes_;
  WeakRefFactory<HostImageThumbnail> weak_{this};
};

// A "data:" image held in the prompt or a web image; a web image is fetched
// only once the user asks for it in the preview.
class InlineImageThumbnail : public AttachmentSquare {
 public:
  // `source` is the image's, from inlineImageSource.
  InlineImageThumbnail(std::string image, InlineImageSource source, std::vector<std::string> gallery,
                       ImagePreviewServices services, std::function<AppTheme()> theme);
  ~InlineImageThumbnail() override;

 private:
  void followWebImage();

  std::string image_;
  InlineImageSource source_;
  std::vector<std::string> gallery_;
  ImagePreviewServices services_;
  std::shared_ptr<WebImageLoads> webLoads_;
  ListenerRegistration webListening_;
  WeakRefFactory<InlineImageThumbnail> weak_{this};
};

// A pasted file: a glyph and its name; opens through the nearest
// FilePathLinkScope, and only when that has an open-path callback.
class HostFileChip : public AttachmentTapTarget {
 public:
  HostFileChip(std::string path, std::function<AppTheme()> theme);
  bool tappable() const override;
  const Gtk::Label& name() const { return name_; }

 protected:
  void on_map() override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  std::string path_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label glyph_;
  Gtk::Label name_;
};

// An image the app cannot show: "Image (offline)".
class OfflineImageChip : public Gtk::Box {
 public:
  OfflineImageChip(const L10nContext& l10n, std::function<AppTheme()> theme);
  const Gtk::Label& label() const { return label_; }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label glyph_;
  Gtk::Label label_;
};

// "+N" for the attachments not drawn; tappable only with a tap.
class AttachmentOverflowTile : public AttachmentSquare {
 public:
  AttachmentOverflowTile(std::int64_t count, std::function<void()> onTap, std::function<AppTheme()> theme);
};

}  // namespace vessa::ui
