#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa::test {

// How the fake portal answers one request.
enum class PortalAnswer {
  granted,    // Response code 0
  cancelled,  // code 1: the user closed the dialog
  denied,     // code 2
  silent,     // the request handle, then no Response at all
  otherHandle,  // a request handle other than the one the caller can expect
};

struct PortalScript {
  // Without it, RemoteDesktop calls fail with UnknownInterface, as on a
  // compositor that only casts the screen.
  bool remoteDesktop = true;
  // By method name ("CreateSession", "SelectDevices", "SelectSources",
  // "Start"); a method not named here is granted.
  std::map<std::string, PortalAnswer> answers;
  bool sessionHandle = true;
  enum class Streams { one, absent, empty } streams = Streams::one;
  std::uint32_t nodeId = 57;
  std::optional<std::pair<std::int32_t, std::int32_t>> size = std::make_pair(1280, 800);
  std::optional<std::uint64_t> pipewireSerial = 4242;
  // OpenPipeWireRemote answers the read end of a pipe, or no descriptor.
  bool pipewireFd = true;
};

// One method call the portal received.
struct PortalCall {
  std::string interface;
  std::string method;
  std::string path;
  std::string sender;
  // Every argument in GVariant text form with its type where the text does
  // not show it ("uint32 3", "272", "-12.0").
  std::vector<std::string> arguments;
  // The options dictionary's entries, likewise.
  std::map<std::string, std::string> options;
};

// A stand-in for org.freedesktop.portal.Desktop's RemoteDesktop, ScreenCast
// and Session interfaces on the session bus in DBUS_SESSION_BUS_ADDRESS (a
// PrivateSessionBus), serving on the thread's main loop. Request answers
// follow `script`; every call is recorded.
class FakeDesktopPortal {
 public:
  FakeDesktopPortal();
  ~FakeDesktopPortal();
  FakeDesktopPortal(const FakeDesktopPortal&) = delete;
  FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

  PortalScript script;

  const std::vector<PortalCall>& calls() const { return calls_; }
  std::vector<PortalCall> callsOf(const std::string& method) const;
  // Object paths of the sessions whose handle went to a caller, and of the
  // sessions closed.
  const std::vector<std::string>& sessions() const { return sessions_; }
  std::vector<std::string> closedSessions() const;

 private:
  static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer data);
  void handle(const std::string& sender, const std::string& interface, const std::string& method,
              GVariant* parameters, GDBusMethodInvocation* invocation);
  void answerRequest(const std::string& sender, const std::string& method, GVariant* parameters,
                     GDBusMethodInvocation* invocation);
  GVariant* resultsOf(const std::string& sender, const std::string& method, GVariant* parameters);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<PortalCall> calls_;
  std::vector<std::string> sessions_;
};

}  // namespace vessa::test
