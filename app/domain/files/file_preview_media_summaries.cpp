#include "domain/files/file_preview_summaries.h"

namespace vessa {

std::string_view previewMediaSummaries() {
  return R"VCSCRIPT()VCSCRIPT";
}

}  // namespace vessa
