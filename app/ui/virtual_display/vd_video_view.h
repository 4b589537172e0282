#pragma once

#include <gtkmm/drawingarea.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/texture_registry.h"
#include "state/virtual_display/display_video_gestures.h"

namespace vessa::ui {

// Paints texture `textureId` of `textures` into the letterboxed content
// rectangle, in a widget of its own, so that nothing drawn over it repaints
// it and a new frame repaints nothing else. Outside the picture it paints
// nothing: the bars are whatever lies under it.
class VdVideoView : public Gtk::DrawingArea {
 public:
  VdVideoView(engine::TextureRegistry& textures, std::int64_t textureId);
  ~VdVideoView() override;
  VdVideoView(const VdVideoView&) = delete;
  VdVideoView& operator=(const VdVideoView&) = delete;

  std::int64_t textureId() const { return textureId_; }
  // The size of the frame shown now; none before the first one.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frameSize() const;
  // The local zoom and pan of the gesture layer the picture is drawn with.
  void setTransform(const ViewportTransform& transform);
  // Called after every draw that painted a frame, with that frame's time
  // (-1 when it has none); a draw repeats the time of a frame shown again.
  void setOnPainted(std::function<void(std::int64_t ptsUs)> onPainted);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void onFrame();

  engine::TextureRegistry& textures_;
  std::int64_t textureId_;
  std::uint64_t listener_ = 0;
  // Held so that the copied frame stays valid if the texture is unregistered.
  std::shared_ptr<engine::PixelBufferTexture> texture_;
  std::optional<engine::TexturePixels> frame_;
  ViewportTransform transform_;
  std::function<void(std::int64_t)> onPainted_;
  // Rows padded to Cairo's stride, only when it differs from width x 4.
  std::vector<std::uint8_t> padded_;
};

}  // namespace vessa::ui
