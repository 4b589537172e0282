#include "domain/files/file_preview_summaries.h"

namespace vessa {

std::string_view previewDataSummaries() {
  return R"VCSCRIPT()VCSCRIPT";
}

}  // namespace vessa
