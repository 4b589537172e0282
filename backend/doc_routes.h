#pragma once

// The live documents' HTTP side: POST /seed/<id> answers seed claims and
// write-lease beats, with the access token in the `token` query parameter;
// a server in test mode also lists the open documents at GET /_test/docs.

#include <memory>

namespace vessa::backend {

class Backend;
class DocStore;

void registerDocRoutes(Backend& backend, std::shared_ptr<DocStore> docs);

}  // namespace vessa::backend
