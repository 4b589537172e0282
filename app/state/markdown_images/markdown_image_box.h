#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "domain/markdown_editor/markdown_image_ratio.h"
#include "state/markdown_images/markdown_image_decode.h"
#include "state/markdown/markdown_inline_box.h"
#include "state/markdown/markdown_text_style.h"
#include "state/markdown_images/web_image_loads.h"

namespace vessa {

// Tallest an image is drawn, whatever its width.
inline constexpr double kMarkdownImageMaxHeight = 420;

// The frame around an image: its width ratio, the caption under it and the
// ratio menu a tap opens.
struct MarkdownImageFrame {
  std::optional<MarkdownImageRatio> ratio;
  std::string caption;
  // The paragraph style: the caption is a smaller, muted form of it.
  MarkdownTextStyle paragraphStyle;
  std::optional<std::string> semanticsLabel;
  // The action line of a web image's card.
  Argb linkColor = 0xFF1A73E8;
  // Opens the ratio menu where the tap was; unset without a ratio picker.
  std::function<void(const MarkdownBoxTap&)> pickRatio;
};

// The width ratios the menu offers, with their item texts.
struct MarkdownImageRatioChoice {
  const char* label;
  double ratio;
};
inline constexpr MarkdownImageRatioChoice kMarkdownImageRatioChoices[] = {
    {"25%", 0.25}, {"50%", 0.5}, {"75%", 0.75}, {"100%", 1.0}};

// An image in a line with its frame. Subclasses give the picture (or what
// stands for it) and its own size.
class MarkdownImageBox : public MarkdownInlineBox {
 public:
  explicit MarkdownImageBox(MarkdownImageFrame frame) : frame_(std::move(frame)) {}

  MarkdownBoxSize measure(double available) const override;
  void paint(cairo_t* cr, const KitRect& bounds) const override;
  std::string plainText() const override { return {}; }
  std::optional<std::string> accessibleLabel() const override;
  bool clickable() const override { return frame_.pickRatio || contentClickable(); }
  bool tap(const MarkdownBoxTap& tap) override;

  const MarkdownImageFrame& frame() const { return frame_; }
  // Where the picture goes inside the box placed at `bounds`.
  KitRect pictureRect(const KitRect& bounds) const;

 protected:
  // The picture's own size in a line `available` wide (a card fits itself
  // to it); a bigger picture is scaled down to fit. Zero draws nothing.
  virtual MarkdownBoxSize pictureSize(double available) const = 0;
  virtual void paintPicture(cairo_t* cr, const KitRect& rect) const = 0;
  virtual bool contentClickable() const { return false; }
  // A tap on the picture's own action; false passes it to the ratio menu.
  virtual bool tapPicture(const MarkdownBoxTap&, const KitRect&) { return false; }

 private:
  double captionHeight(double width) const;

  MarkdownImageFrame frame_;
};

// A picture decoded from the text itself (a data URI). It decodes on a
// worker and tells its listeners when the pixels are there; bytes that do
// not decode draw nothing.
class MarkdownDataImageBox final : public MarkdownImageBox {
 public:
  MarkdownDataImageBox(std::string bytes, bool svg, MarkdownImageFrame frame);
  bool decoded() const { return image_ != nullptr; }
  // Until the worker has answered, with pixels or without.
  bool decoding() const { return decoding_; }

 protected:
  MarkdownBoxSize pictureSize(double available) const override;
  void paintPicture(cairo_t* cr, const KitRect& rect) const override;

 private:
  std::shared_ptr<const DecodedMarkdownImage> image_;
  bool decoding_ = true;
  WeakRefFactory<MarkdownDataImageBox> weak_{this};
};

// What a web image says, from the catalogue.
struct MarkdownWebImageTexts {
  std::string tapToLoad;
  std::string loading;
  std::string couldNotLoadOpen;
};

// A web image: until the user taps it, a card naming the address's host;
// then the loading row (with its fraction when known), the picture, or the
// failure card, which opens the address when there is an opener.
class MarkdownWebImageBox final : public MarkdownImageBox {
 public:
  MarkdownWebImageBox(std::string uri, std::string label, std::shared_ptr<WebImageLoads> loads,
                      std::function<void()> open, MarkdownWebImageTexts texts, MarkdownImageFrame frame);
  ~MarkdownWebImageBox() override;
  WebImageLoad state() const { return loads_->stateOf(uri_); }
  // The lines the card shows now, top to bottom, and its icon (tests read
  // them); no icon without a card.
  std::vector<std::string> shownTexts() const;
  std::optional<KitIcon> shownIcon() const;

 protected:
  MarkdownBoxSize pictureSize(double available) const override;
  void paintPicture(cairo_t* cr, const KitRect& rect) const override;
  bool contentClickable() const override;
  bool tapPicture(const MarkdownBoxTap& tap, const KitRect& rect) override;

 private:
  std::vector<KitText> cardLines(cairo_t* cr, WebImagePhase phase, double cardWidth) const;

  std::string uri_;
  std::string label_;
  std::string host_;
  std::shared_ptr<WebImageLoads> loads_;
  std::function<void()> open_;
  MarkdownWebImageTexts texts_;
  ListenerRegistration listening_;
};

// Nothing at all: a data URI without content.
class EmptyMarkdownBox final : public MarkdownInlineBox {
 public:
  MarkdownBoxSize measure(double) const override { return {}; }
  void paint(cairo_t*, const KitRect&) const override {}
  std::string plainText() const override { return {}; }
};

// Hands out 0, 1, 2 ... to a body's images in building order, and starts
// again at 0 when a new build of the same body passes the count.
class WrapCounter {
 public:
  int next(int count) {
    if (count < 1) return 0;
    const int answer = value_ >= count ? 0 : value_;
    value_ = answer + 1;
    return answer;
  }

 private:
  int value_ = 0;
};

}  // namespace vessa
