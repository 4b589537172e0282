#pragma once

#include <filesystem>

namespace vessa::transcript_bench {

// The checkout the benchmarks were built from. Only source_dir.cpp holds the
// absolute path, so a checkout in another folder recompiles that one file.
std::filesystem::path sourceDir();

}  // namespace vessa::transcript_bench
