/*
 * Turns the VESSA_SOURCE_DIR macro into the path that sourceDir() returns.
 */
#include "source_dir.h"

namespace vessa::transcript_bench {

std::filesystem::path sourceDir() { return VESSA_SOURCE_DIR; }

}  // namespace vessa::transcript_bench
