#!/usr/bin/env bash
# The self-update in the scene of the main window check with openbox on the
# display. The backend's catalogue holds a newer Linux production build whose
# address lies on the test build's release server (https://127.0.0.1:47843,
# its certificate from the test CA); the program runs with APPIMAGE naming a
# stub copy and no INVOCATION_ID:
# 1. The build-number button "264" opens "Build 264 Update"; its copy button
#    puts this build's copy text on the clipboard.
# 2. "Update" in the operation bar opens "Update available" with the version
#    line; the sheet is drawn (more than 20 colours).
# 3. With a signature by another key served, Update ends in the signature
#    message with Later and Update again, and the file is unchanged.
# 4. With the right signature, Update shows "Downloading…" with the progress
#    bar in the primary colour, the program exits 0, the file at APPIMAGE
#    holds the served bytes and the new stub ran.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
signing="$(cd "$here/../support/release_signing" && pwd)"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
require_tool openssl
require_tool xxd
start_window_manager

screens="$work/screens"
mkdir -p "$screens"
version="1.11.26"
build=265
release_root="$work/releases"
release_dir="$release_root/linux/appimage/$version/amd64"
appimage_name="VessaLink-$version-amd64.AppImage"
mkdir -p "$release_dir"

# The new build: a script that leaves a mark, followed by bytes that make its
# download last a few seconds at the server's pace (sh stops at exit).
ran_mark="$work/new-build-ran"
{
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" >%q\nexit 0\n' "$ran_mark"
  head -c 6000000 /dev/urandom
} >"$release_dir/$appimage_name"
(cd "$release_dir" && sha256sum "$appimage_name" >"$appimage_name.sha256")

# sign <file> <libsodium secret key file>: the detached Ed25519 signature in
# standard Base64 beside the file, made by openssl from the key's seed.
sign() {
  local der="$work/signing.der"
  printf '302e020100300506032b657004220420%s' "$(base64 -d "$2" | head -c 32 | xxd -p -c 64)" | xxd -r -p >"$der"
  openssl pkey -inform DER -in "$der" -out "$work/signing.pem" 2>/dev/null
  openssl pkeyutl -sign -rawin -inkey "$work/signing.pem" -in "$1" | base64 -w0 >"$1.sig"
}
# Another key's signature first.
openssl genpkey -algorithm ed25519 -outform DER -out "$work/other.der" 2>/dev/null
# Its seed, then 32 bytes where libsodium keeps the public half (unread here).
{ tail -c 32 "$work/other.der"; head -c 32 /dev/zero; } | base64 -w0 >"$work/other.key"
sign "$release_dir/$appimage_name.sha256" "$work/other.key"

# The release server: the test CA's certificate for 127.0.0.1, files sent in
# 64 KiB pieces at about 2 MB/s, each request logged.
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$signing/ca.pem" -CAkey "$signing/ca.key" -CAcreateserial \
  -CAserial "$work/ca.srl" -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null
/usr/bin/python3 - "$release_root" "$work/server.pem" "$work/server.key" "$work/requests.log" <<'PY' &
import http.server, os, ssl, sys, time
root, cert, key, log = sys.argv[1:5]
class Paced(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(log, "a") as out:
            out.write(self.path + "\n")
        path = os.path.join(root, self.path.split("?")[0].lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as source:
            data = source.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for at in range(0, len(data), 65536):
            self.wfile.write(data[at:at + 65536])
            time.sleep(0.03)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 47843), Paced)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
server_pid=$!
started_pids+=("$server_pid")
served() { (exec 3<>/dev/tcp/127.0.0.1/47843) 2>/dev/null; }
wait_for 10 "the release server did not listen on 127.0.0.1:47843" served

# The catalogue, read by the backend when it starts.
mkdir -p "$backend_data"
cat >"$backend_data/app_releases.json" <<JSON
[{"id": "linux-production-$build", "platform": "linux", "channel": "production", "version": "$version",
  "build_number": $build, "min_supported_build": null, "release_notes": "Faster file previews.",
  "release_url": "https://127.0.0.1:47843/linux/$version/vessalink_${version}_amd64.deb",
  "macos_ed_signature": null, "published_at": "2027-01-02T10:00:00Z"}]
JSON
start_test_backend

# The running "AppImage": a stub copy the update replaces.
mkdir -p "$work/apps"
export APPIMAGE="$work/apps/VessaLink.AppImage"
printf '#!/bin/sh\nexit 3\n' >"$APPIMAGE"
chmod 755 "$APPIMAGE"
cp "$APPIMAGE" "$work/old-stub"
unset INVOCATION_ID APPDIR

colours_of_id() {
  local box
  box="$(read_window extents-of-id "$1" | head -1)"
  [[ -n $box ]] || fail_with_tree "nothing has the id $1"
  # shellcheck disable=SC2086
  "$probe" colours "$2" $box
}
# The text as it stands, no pattern.
says() { read_window tree | grep -qF -e "	'$1" -e "	\"$1"; }
# Sets origin_x and origin_y: where the window manager placed the window.
window_origin() {
  origin_x=0 origin_y=0
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
}
# The build-number button ends the operation bar, past a 1280-pixel window
# once the Update button shows: the window is made wide enough for all.
entry_in_view() {
  local x y w h width
  read -r x y w h <<<"$(read_window extents-of-id release-notes-entry | head -1)"
  width="$(xwininfo -id "$window" | sed -nE 's/^ *Width: *([0-9]+)$/\1/p')"
  [[ -n ${w:-} ]] && ((x + w <= width))
}

general_holder=- enter_general

# 1. The release notes of this build, once the catalogue's Update shows
# beside them.
wait_for 120 "no Update button in the operation bar" shown "^push button\t'Update available'\t"
xdotool windowsize --sync "$window" 1700 900
wait_for 10 "the build-number button is not in view in a 1700-pixel window" entry_in_view
shown "^push button\t'Build 264 · 1.11.25'\t" || fail_with_tree "the build-number button is not named by its build"
click_id release-notes-entry || fail_with_tree "the build-number button cannot be clicked"
wait_for 20 "no \"Build 264 Update\" sheet" says "Build 264 Update"
expected_copy="$(/usr/bin/python3 - "$here/../../assets/release_notes.json" <<'PY'
import json, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e.get("build") == 264)
lines = ["Build 264", "Version " + entry.get("version", "")]
if entry.get("date"):
    lines.append("Date " + entry["date"])
lines.append("Current build: Yes")
if entry.get("notes"):
    lines.append(entry["notes"])
print("\n".join(lines), end="")
PY
)"
click_named "Copy these build notes" || fail_with_tree "the sheet has no copy button"
copied() { [[ $(read_window clipboard) == "$expected_copy" ]]; }
wait_for 10 "the clipboard does not hold this build's notes: $(read_window clipboard)" copied
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
notes_gone() { ! says "Build 264 Update"; }
wait_for 10 "the release notes sheet did not close" notes_gone
echo "PASS: \"264\" opens this build's notes and copies them"

# 2. The update sheet from the operation bar.
click_button "Update available" || fail_with_tree "the operation bar's Update cannot be clicked"
wait_for 20 "no \"Update available\" sheet" says "Update available"
says "1.11.25 (264) → $version ($build)" || fail_with_tree "the sheet has no version line"
says "Faster file previews." || fail_with_tree "the sheet does not show the release notes"
sleep 0.5
"$probe" shot "$window" "$screens/sheet.png" || fail "could not take the window's image"
count="$(colours_of_id app-update-sheet "$screens/sheet.png")" || fail "cannot count the sheet's colours"
((count > 20)) || fail "the sheet holds only $count colours: it is not drawn"
# The primary button's fill, to find again in the progress bar.
read -r bx by bw bh <<<"$(read_window extents-of-id app-update-start | head -1)"
[[ -n ${bh:-} ]] || fail_with_tree "the sheet has no Update button"
window_origin
primary="$(read_window pixels-in $((origin_x + bx)) $((origin_y + by)) "$bw" "$bh" | awk '$1 == "surface" { print $2 }')"
[[ -n $primary ]] || fail "cannot read the Update button's colour"
echo "PASS: Update opens \"Update available\" with the version line, drawn in $count colours"

# 3. A signature by another key.
click_id app-update-start || fail_with_tree "the sheet's Update cannot be clicked"
wait_for 30 "no signature message" says "The update's signature could not be verified."
wait_for 10 "the sheet does not offer Later again" shown "^push button\t'Later'\t"
cmp -s "$APPIMAGE" "$work/old-stub" || fail "the refused update changed the file at APPIMAGE"
grep -q "\.sha256\.sig$" "$work/requests.log" || fail "the signature was never asked for: $(cat "$work/requests.log")"
! grep -q "\.AppImage$" "$work/requests.log" || fail "the AppImage was downloaded before its signature was checked"
echo "PASS: a foreign signature is refused with its message, the buttons back and the file unchanged"

# 4. The right signature: download, install, restart.
sign "$release_dir/$appimage_name.sha256" "$signing/secret_key"
click_id app-update-start || fail_with_tree "the sheet's Update cannot be clicked again"
wait_for 20 "no \"Downloading…\" while the file comes" says "Downloading…"
sleep 0.5
read -r px py pw ph <<<"$(read_window extents-of-id app-update-progress | head -1)"
[[ -n ${ph:-} ]] || fail_with_tree "no progress bar while downloading"
read_window holds-colour $((origin_x + px)) $((origin_y + py)) "$pw" "$ph" "$primary" 24 >/dev/null ||
  fail "the progress bar does not hold the primary colour #$primary"
echo "PASS: \"Downloading…\" with the progress bar in the primary colour #$primary"
status=0
wait "$runner_pid" || status=$?
((status == 0)) || fail "the program ended with $status after installing"
cmp -s "$APPIMAGE" "$release_dir/$appimage_name" || fail "the file at APPIMAGE is not the served build"
[[ -x $APPIMAGE ]] || fail "the new build is not executable"
wait_for_file "$ran_mark" || fail "the new build was not started"
[[ $(cat "$ran_mark") == "$APPIMAGE" ]] || fail "the restart started $(cat "$ran_mark")"
echo "PASS: the program exits 0, the file at APPIMAGE is the served build and the new build ran"
