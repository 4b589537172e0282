#include "ui/virtual_display/vd_video_view.h"

#include <cairo.h>
#include <cairomm/surface.h>

#include <cstring>
#include <utility>

namespace vessa::ui {

VdVideoView::VdVideoView(engine::TextureRegistry& textures, std::int64_t textureId)
    : textures_(textures), textureId_(textureId) {
  set_name("vd-video-view");
  listener_ = textures_.addFrameListener(textureId_, [this] { onFrame(); });
  // A frame marked before the view existed is shown at once.
  onFrame();
}

VdVideoView::~VdVideoView() { textures_.removeFrameListener(listener_); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> VdVideoView::frameSize() const {
  if (!frame_) return std::nullopt;
  return std::pair{frame_->width, frame_->height};
}

void VdVideoView::setTransform(const ViewportTransform& transform) {
  if (transform == transform_) return;
  transform_ = transform;
  queue_draw();
}

void VdVideoView::setOnPainted(std::function<void(std::int64_t ptsUs)> onPainted) {
  onPainted_ = std::move(onPainted);
}

void VdVideoView::onFrame() {
  if (!texture_) texture_ = textures_.texture(textureId_);
  if (!texture_) return;
  auto copied = texture_->copyPixels();
  if (!copied || copied->width == 0 || copied->height == 0) return;
  frame_ = copied;
  queue_draw();
}

bool VdVideoView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!frame_) return true;
  const int width = static_cast<int>(frame_->width);
  const int height = static_cast<int>(frame_->height);
  const int rowBytes = width * static_cast<int>(engine::kTextureBytesPerPixel);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride <= 0) return true;
  // Cairo only reads a source surface; the cast lends it the bytes.
  auto* data = const_cast<unsigned char*>(frame_->pixels.data());
  if (stride != rowBytes) {
    padded_.assign(static_cast<std::size_t>(stride) * height, 0);
    for (int row = 0; row < height; ++row) {
      std::memcpy(padded_.data() + static_cast<std::size_t>(row) * stride,
                  frame_->pixels.data() + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    }
    data = padded_.data();
  }
  auto surface = Cairo::ImageSurface::create(data, Cairo::FORMAT_RGB24, width, height, stride);
  const auto content = displayContentRect({static_cast<double>(get_allocated_width()),
                                           static_cast<double>(get_allocated_height())},
                                          static_cast<double>(width) / height);
  if (content.width <= 0 || content.height <= 0) return true;
  cr->save();
  cr->translate(transform_.translateX, transform_.translateY);
  cr->scale(transform_.scaleX, transform_.scaleY);
  cr->rectangle(content.left, content.top, content.width, content.height);
  cr->clip();
  cr->translate(content.left, content.top);
  cr->scale(content.width / width, content.height / height);
  cr->set_source(surface, 0, 0);
  // Bilinear: a full frame thirty times a second; the better filters cost
  // several milliseconds each when they scale a large picture down.
  if (auto pattern = Cairo::RefPtr<Cairo::SurfacePattern>::cast_dynamic(cr->get_source())) {
    pattern->set_filter(Cairo::FILTER_BILINEAR);
    // The clip ends the picture; padding keeps its edge rows from fading
    // into the transparent outside.
    pattern->set_extend(Cairo::EXTEND_PAD);
  }
  cr->paint();
  cr->restore();
  // The surface borrowed the frame's bytes; it must not outlive this draw.
  surface->finish();
  if (onPainted_) onPainted_(frame_->ptsUs);
  return true;
}

}  // namespace vessa::ui
