#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A prompt's images and files above its text: 76 px tiles in a wrapping row
// under an optional count header. Tiles open the image preview or the file.
class BubbleAttachments : public Gtk::Box {
 public:
  // Texts in English.
  BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs, std::function<AppTheme()> theme);
  BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs, std::function<AppTheme()> theme,
                    const L10nContext& l10n);
  ~BubbleAttachments() override;

  const BubbleAttachmentsInputs& inputs() const { return inputs_; }
  void setInputs(BubbleAttachmentsInputs inputs);

  const BubbleAttachmentsPlan& plan() const { return plan_; }
  // The count line, while the header is shown.
  const Gtk::Label* headerLabel() const { return headerLabel_; }
  // The shown tiles in order, the overflow tile last when there is one.
  const std::vector<Gtk::Widget*>& tiles() const { return tiles_; }

 private:
  void rebuild();
  Gtk::Widget* tileFor(const AttachmentTile& tile);
  void openOverflow();

  ProviderContainer& container_;
  BubbleAttachmentsInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  BubbleAttachmentsPlan plan_;
  Gtk::Label* headerLabel_ = nullptr;
  std::vector<Gtk::Widget*> tiles_;
};

}  // namespace vessa::ui
