#pragma once

// The preview script's summary functions, by kind of format, each a piece
// of the same sh script (see file_preview_script.cpp for the shared
// functions they call: summary_header, b64, read_head, file_info_lines,
// model_file_info, xml_text, html_text, vc_run, vc_py). "<0>" stands for a
// NUL byte.

#include <string_view>

namespace vessa {

// Office, e-book, web archive, calendar, torrent, diagram, e-mail and packet
// capture summaries.
std::string_view previewDocumentSummaries();
// Audio and video, compressed text and SVG, app-package thumbnails,
// property lists, profiles, fonts, design and camera images, medical images.
std::string_view previewMediaSummaries();
// Columnar, serialised and numerical data, and machine-learning models.
std::string_view previewDataSummaries();
// Comic archives, disk images, 3D assets, GIS data and executables.
std::string_view previewBinarySummaries();

}  // namespace vessa
