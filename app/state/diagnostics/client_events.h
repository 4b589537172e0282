#pragma once

#include <memory>
#include <string>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// Product analytics: named milestones with a few properties. Events wait in
// the database's queue and go to the backend in batches while signed in.
class ClientEvents {
 public:
  virtual ~ClientEvents() = default;
  // Completes once the event is queued, or dropped when that failed; never
  // fails and never waits for the network.
  virtual Task<void> log(std::string name, Json props = Json::object()) = 0;
  // Completes when the queue has been uploaded or the attempt failed (a
  // retry is then scheduled); concurrent calls share one upload.
  virtual Task<void> flush() = 0;
};

std::shared_ptr<ClientEvents> buildClientEvents(Ref ref);

// Lives with the container; uploads soon after logging, when the app becomes
// visible and when a session starts.
extern const Provider<ClientEvents> clientEventsProvider;

}  // namespace vessa
