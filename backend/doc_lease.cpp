/*
 * Decides which client may write a document, from the beats that clients send and the time passed
 * in with them. There is no timer: an expired lease stays with its writer until another client's
 * beat takes it.
 */
#include "backend/doc_lease.h"

namespace vessa::backend {

LeaseAnswer DocLeases::beat(const DocKey& key, const LeaseBeat& beat, std::int64_t nowMicros) {
  Lease& lease = leases_[key];
  const bool expired = lease.writer && nowMicros - lease.lastBeatMicros >= kLeaseExpiryMicros;
  if (!lease.writer || expired) {
    // The epoch counts changes of hands. A's first beat makes it 1, A returning after its own
    // expiry leaves it at 1, and B taking over makes it 2.
    if (lease.writer != beat.client) ++lease.epoch;
    lease.writer = beat.client;
  }
  LeaseAnswer answer;
  answer.writer = lease.writer == beat.client;
  if (answer.writer) {
    lease.lastBeatMicros = nowMicros;
    if (beat.advance) lease.committed = beat.advance;
  }
  answer.held = !answer.writer;
  // A beater that names no container cannot show it started from the
  // committed content.
  answer.needsRebase = !answer.writer && lease.committed && beat.container != lease.committed;
  answer.committed = lease.committed;
  answer.epoch = lease.epoch;
  return answer;
}

// Keeps committed and epoch, so the next writer's beats still compare against the last saved
// content. The same client taking the lease again after a release does raise the epoch.
void DocLeases::release(const DocKey& key, const std::string& client) {
  const auto found = leases_.find(key);
  if (found == leases_.end() || found->second.writer != client) return;
  found->second.writer.reset();
}

}  // namespace vessa::backend
