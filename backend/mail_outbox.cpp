/*
 * Records a mail in three places, in this order: a row in the outbox table, an entry appended to
 * outbox.txt, and one log line. The row and the entry share the timestamp and the full subject. A
 * file that cannot be opened is logged, and the row stays.
 */
#include "backend/mail_outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/io/file_io.h"
#include "core/base/log.h"

namespace vessa::backend {

void sendMail(Backend& backend, std::string_view to, std::string_view kind, std::string_view subject,
              std::string_view body, std::string_view code) {
  const std::int64_t now = backend.clock().nowMicros();
  // Subject "Sign in" with code "4711" is stored as "Sign in: 4711"; the log line below uses the
  // bare subject instead.
  const std::string fullSubject = code.empty() ? std::string(subject) : std::string(subject) + ": " + std::string(code);
  backend.store().execute(
      "INSERT INTO mail_outbox (to_address, kind, subject, body, created_at) VALUES (?, ?, ?, ?, ?)",
      {std::string(to), std::string(kind), fullSubject, std::string(body), now});
  const std::string entry = "--- " + formatTimestamp(now) + "\nTo: " + std::string(to) + "\nSubject: " + fullSubject +
                            "\n\n" + std::string(body) + "\n";
  const auto file = backend.config().dataDir / "outbox.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    writeAllToFd(fd, entry);
    ::close(fd);
  } else {
    logLine("outbox: cannot write " + file.string());
  }
  logLine("outbox: mail to " + std::string(to) + ": " + std::string(subject) +
          (code.empty() ? "" : " (code in outbox.txt)"));
}

}  // namespace vessa::backend
