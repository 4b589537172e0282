/*
 * Turns a prompt's attachments into widgets: an optional count header, then a wrapping row of
 * tiles. Construction and changed inputs go through the same rebuild, which frees the old widgets,
 * has planBubbleAttachments make a new plan and builds a widget for each tile the plan shows. The
 * plan holds indices into the inputs, not paths or images, so the two are valid only as a pair and
 * must be replaced together. A tap on the overflow tile reads that same pair to choose the image
 * the preview opens at.
 */
#include "ui/chat_bubbles/bubble_attachments.h"

#include "domain/chat/path_scope.h"
#include "state/kit/kit_icon.h"
#include "ui/chat_bubbles/attachment_tiles.h"
#include "ui/chat_bubbles/chat_image_preview.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/plain_flow_box.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

// A data URI by its media type ("image/png"), a web image by its address.
std::string inlineImageLabel(const std::string& image) {
  if (!image.starts_with("data:")) return image;
  // For "data:image/png;base64,AAAA" the first ';' is at 14, so 9 characters from 5 give
  // "image/png". With neither ';' nor ',' everything after the prefix is the label; "data:,x"
  // gives an empty one.
  const auto end = image.find_first_of(";,", 5);
  return image.substr(5, end == std::string::npos ? std::string::npos : end - 5);
}

constexpr int kTileGap = 6;

}  // namespace

BubbleAttachments::BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs,
                                     std::function<AppTheme()> theme)
    : BubbleAttachments(container, std::move(inputs), std::move(theme), L10nContext()) {}

// l10n_ is a copy, so the temporary passed by the shorter constructor may end with the call.
BubbleAttachments::BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs,
                                     std::function<AppTheme()> theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6),
      container_(container),
      inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      l10n_(l10n) {
  rebuild();
}

BubbleAttachments::~BubbleAttachments() = default;

void BubbleAttachments::setInputs(BubbleAttachmentsInputs inputs) {
  // Equal inputs keep the present widgets, so images already loaded are not loaded again and
  // keyboard focus stays where it is.
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  rebuild();
}

void BubbleAttachments::rebuild() {
  // A managed widget taken out of its container is the caller's to free.
  for (auto* child : get_children()) {
    // get_children() returns a list of its own, so taking children out does not disturb the loop.
    remove(*child);
    delete child;
  }
  // The header label and the tiles were freed with the children above; these pointers must not
  // outlast them.
  headerLabel_ = nullptr;
  tiles_.clear();
  plan_ = planBubbleAttachments(inputs_);
  // The header takes its colour and font from this one reading, while the tiles get the callback
  // and can ask again.
  const AppTheme theme = theme_();
  const Argb dim = theme.colorScheme.onSurfaceVariant;

  if (plan_.header) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* glyph = Gtk::make_managed<Gtk::Label>(kitIconText(plan_.header->filesGlyph ? KitIcon::attachFile : KitIcon::image));
    silenceIconGlyph(*glyph);
    setLabelAttributes(*glyph, KitTextStyle{std::string(kitIconFontFamily), 14, 400, 0}, dim);
    headerLabel_ = Gtk::make_managed<Gtk::Label>(
        attachmentCountLabel(*l10n_.l10n(), plan_.header->files, plan_.header->images));
    setLabelAttributes(*headerLabel_, KitTextStyle{theme.fontFamily, 12, 500, 0}, dim);
    row->pack_start(*glyph, Gtk::PACK_SHRINK);
    row->pack_start(*headerLabel_, Gtk::PACK_SHRINK);
    row->set_halign(Gtk::ALIGN_START);
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  if (plan_.shown > 0) {
    for (std::size_t i = 0; i < plan_.shown; ++i) tiles_.push_back(tileFor(plan_.tiles[i]));
    // With 4 tiles shown and 3 hidden, tiles_ gets 5 widgets, the last reading "+3". When the plan
    // names no overflow image, onTap stays empty and that tile takes neither pointer nor keys.
    if (plan_.hidden >= 1) {
      std::function<void()> onTap;
      if (plan_.overflow) onTap = [this] { openOverflow(); };
      tiles_.push_back(Gtk::make_managed<AttachmentOverflowTile>(plan_.hidden, std::move(onTap), theme_));
    }
    auto* flow = Gtk::make_managed<PlainFlowBox>(tiles_);
    flow->set_column_spacing(kTileGap);
    flow->set_row_spacing(kTileGap);
    flow->set_homogeneous(false);
    // Its natural width holds every tile on one line; a narrower bubble wraps them.
    flow->set_max_children_per_line(static_cast<guint>(tiles_.size()));
    flow->set_valign(Gtk::ALIGN_START);
    // Wraps at the width it is given, its tiles from the left.
    flow->set_halign(Gtk::ALIGN_FILL);
    pack_start(*flow, Gtk::PACK_SHRINK);
  }
  // GTK 3 widgets start hidden, so what was just built has to be shown, on later rebuilds too.
  show_all();
}

Gtk::Widget* BubbleAttachments::tileFor(const AttachmentTile& tile) {
  // A tile is read out by what it shows: "Image: " and the file's name, the
  // picture's type or its address; a file chip by its file's name.
  const auto named = [this](AttachmentTapTarget* target, const std::string& source) {
    target->setAccessibleName(std::string(l10n_.l10n()->chatImage(source)));
    return target;
  };
  switch (tile.kind) {
    case AttachmentTileKind::hostImage: {
      const std::string& path = inputs_.hostImages[tile.index];
      // The offline chip is a plain box and not a tap target, so it is returned without going
      // through `named`.
      if (!canPreviewHostImage(path)) return Gtk::make_managed<OfflineImageChip>(l10n_, theme_);
      return named(Gtk::make_managed<HostImageThumbnail>(container_, path, inputs_.hostId, inputs_.hostImages, theme_),
                   lastPathSegment(path));
    }
    case AttachmentTileKind::inlineImage: {
      const std::string& image = inputs_.inlineImages[tile.index];
      auto source = inlineImageSource(image);
      // inlineImageSource decides whether the image can be shown; its result is moved into the
      // thumbnail only after this check.
      if (!source) return Gtk::make_managed<OfflineImageChip>(l10n_, theme_);
      return named(Gtk::make_managed<InlineImageThumbnail>(image, std::move(*source), inputs_.inlineImages,
                                                           ImagePreviewServices{&container_, l10n_}, theme_),
                   inlineImageLabel(image));
    }
    case AttachmentTileKind::file: {
      auto* chip = Gtk::make_managed<HostFileChip>(inputs_.files[tile.index], theme_);
      chip->setAccessibleName(lastPathSegment(inputs_.files[tile.index]));
      return chip;
    }
  }
  // Reached only by a kind outside the cases above.
  return nullptr;
}

void BubbleAttachments::openOverflow() {
  // The index points into the full list, so the preview gets every image of that kind, the ones
  // already drawn as tiles included.
  if (!plan_.overflow) return;
  if (plan_.overflow->kind == AttachmentTileKind::hostImage) {
    showAgentImagePreview(*this, inputs_.hostImages[plan_.overflow->index], inputs_.hostImages);
  } else {
    openInlineImageGallery(*this, inputs_.inlineImages, plan_.overflow->index, ImagePreviewServices{&container_, l10n_});
  }
}

}  // namespace vessa::ui
