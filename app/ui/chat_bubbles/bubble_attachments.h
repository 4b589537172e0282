#pragma once

#include <gtkmm/box.h>

#include <functional>

#include "core/provider_container.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A prompt's images and files above its text: 76 px tiles in a wrapping row
// under an optional count header. Tiles open the image preview or the file.
class BubbleAttachments : public Gtk::Box {
 public:
  BubbleAttachments(ProviderContainer& container, BubbleAttachmentsInputs inputs, std::function<AppTheme()> theme);
  ~BubbleAttachments() override;

  const BubbleAttachmentsInputs& inputs() const { return inputs_; }
  void setInputs(BubbleAttachmentsInputs inputs);

 private:
  ProviderContainer& container_;
  BubbleAttachmentsInputs inputs_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
