#include "ui/chat_bubbles/bubble_attachments.h"

namespace vessa::ui {

// Placeholder until the tiles land: shows nothing.
BubbleAttachments::BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs,
                                     std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {}

BubbleAttachments::~BubbleAttachments() = default;

void BubbleAttachments::setInputs(BubbleAttachmentsInputs inputs) { inputs_ = std::move(inputs); }

}  // namespace vessa::ui
