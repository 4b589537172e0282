/*
 * Keeps the installed maker in a function-local static, created on first use, so installing it
 * does not depend on static initialisation order.
 */
#include "ui/file_preview/rendered_document.h"

#include <utility>

namespace vessa::ui {
namespace {

RenderedDocumentMaker& maker() {
  static RenderedDocumentMaker installed;
  return installed;
}

}  // namespace

void setRenderedDocumentMaker(RenderedDocumentMaker made) { maker() = std::move(made); }

std::unique_ptr<RenderedDocument> makeRenderedDocument(RenderedDocumentInputs inputs) {
  if (!maker()) return nullptr;
  return maker()(std::move(inputs));
}

}  // namespace vessa::ui
