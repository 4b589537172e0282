#include "state/chat_bubbles/bubble_attachments_model.h"

namespace vessa {

bool isInlineOrNetworkImage(std::string_view image) {
  return image.starts_with("data:image/") || image.starts_with("https://") || image.starts_with("http://");
}

}  // namespace vessa
