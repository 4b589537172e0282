#!/usr/bin/env bash
# The usage sheet in the scene of the main window check: the operation bar's
# usage button shows the Claude windows that the vendor's usage endpoint, a
# loopback stand-in here, answers for the sign-in in this computer's home.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
require_tool openssl

# The stand-in's certificate, trusted by curl in this home only.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/vendor-key.pem" -out "$work/vendor-cert.pem" 2>"$work/openssl.log"
printf 'cacert = "%s"\n' "$work/vendor-cert.pem" >"$HOME/.curlrc"
mkdir -p "$HOME/.claude"
printf '{"claudeAiOauth":{"accessToken":"tok-usage-e2e","expiresAt":%s}}\n' "$(( ($(date +%s) + 3600) * 1000 ))" \
  >"$HOME/.claude/.credentials.json"

/usr/bin/python3 - "$work" <<'PY' >"$work/vendor.log" 2>&1 &
import datetime, http.server, json, os, ssl, sys
work = sys.argv[1]
later = lambda **delta: (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(**delta)).strftime(
    "%Y-%m-%dT%H:%M:%SZ")
answer = json.dumps({"five_hour": {"utilization": 42, "resets_at": later(hours=2)},
                     "seven_day": {"utilization": 17, "resets_at": later(days=3)}}).encode()

class Vendor(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(work, "vendor-requests"), "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("Authorization", "")))
        known = self.path == "/api/oauth/usage" and self.headers.get("Authorization") == "Bearer tok-usage-e2e"
        self.send_response(200 if known else 404)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(answer if known else b"{}")

server = http.server.HTTPServer(("127.0.0.1", 0), Vendor)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(work, "vendor-cert.pem"), os.path.join(work, "vendor-key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
open(os.path.join(work, "vendor-port"), "w").write(str(server.server_port))
server.serve_forever()
PY
started_pids+=($!)
listening() { [[ -s $work/vendor-port ]]; }
wait_for 20 "the vendor stand-in did not start" listening
export VESSA_ANTHROPIC_API_URL="https://127.0.0.1:$(cat "$work/vendor-port")"

press_usage() { "$window_probe" press "View usage and plan details for this host" >/dev/null 2>&1; }

enter_general
wait_for 60 "the operation bar has no usage button to press (buttons: $(read_window tree | grep -P "^push button" | cut -f2 | tr '\n' ' '))" press_usage
wait_for 60 "the usage sheet does not show the Claude windows the vendor answered" shown "5-hour · resets in 1h 5\\dm, 42\\s?%"
expect_painted "5-hour" "the usage sheet's window"
shown "Weekly · resets [A-Z][a-z]{2} \\d+ \\d\\d:\\d\\d, 17\\s?%" ||
  fail_with_tree "the usage sheet does not show the weekly window with its reset day"
grep -qx "/api/oauth/usage Bearer tok-usage-e2e" "$work/vendor-requests" ||
  fail "the vendor stand-in saw no usage request with the host's sign-in: $(cat "$work/vendor-requests" 2>/dev/null)"
echo "PASS: the usage button shows the Claude windows of this computer's sign-in with their reset labels"

# The sheet's picture goes on the clipboard, where another program reads it.
"$window_probe" press "Copy a screenshot of this usage and plan summary" >/dev/null ||
  fail_with_tree "the usage sheet has no copy-screenshot button to press"
"$a11y_probe" wait-text "Screenshot copied." 10000 >/dev/null || fail_with_tree "no snack bar says the screenshot was copied"
clipboard_png() { /usr/bin/python3 - "$work/clipboard.png" 2>/dev/null <<'PY'
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk
image = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_image()
if image is None or image.get_width() < 100 or image.get_height() < 100:
    sys.exit(1)
image.savev(sys.argv[1], "png", [], [])
PY
}
wait_for 10 "the clipboard holds no picture of the usage sheet" clipboard_png
echo "PASS: Copy screenshot puts a picture of the usage sheet on the clipboard"

stop_runner "$runner_pid"
