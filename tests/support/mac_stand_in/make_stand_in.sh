#!/bin/bash
# A macOS host on this computer, for the application catalogue: its
# folders, the tools only macOS has, and `enter`, which runs a command with
# those folders where macOS keeps them (a bwrap mount namespace).
#
#   make_stand_in.sh DIR                  the default host
#   make_stand_in.sh DIR app FOLDER NAME ID LAST_USED RRGGBB [PLIST_KEYS]
#                                         one more application; FOLDER is
#                                         Applications, System/Applications
#                                         or ~/Applications; ID and LAST_USED
#                                         as mdls prints them ("(null)" for none)
#   make_stand_in.sh DIR icon BUNDLE RRGGBB MTIME [SIDE]
#                                         a new icon for BUNDLE (SIDE pixels,
#                                         128 by default), its file dated
#                                         MTIME (epoch seconds)
#
# DIR/home is the session home, DIR/bin goes first on the session's PATH,
# DIR/enter is the sshd session wrapper. The stub `open` appends each path
# to $HOME/open.calls; the stub `sips` appends each converted file to
# $HOME/sips.calls and, while DIR/sips.fail holds N, makes of its Nth
# conversion a file larger than any batch of icons may be.
set -eu

dir=$(cd "$1" && pwd)
shift
root=$dir/root

png() {  # png FILE RRGGBB [SIDE]: a square of one colour
  python3 - "$1" "$2" "${3:-128}" <<'PY'
import struct, sys, zlib
path, colour, side = sys.argv[1], bytes.fromhex(sys.argv[2]), int(sys.argv[3])
row = b"\0" + (colour + b"\xff") * side
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))
PY
}

bundle_dir() {
  case "$1" in
    "~/"*) printf '%s/home/%s' "$dir" "${1#"~/"}" ;;
    *) printf '%s/%s' "$root" "$1" ;;
  esac
}

add_app() {  # FOLDER NAME ID LAST_USED RRGGBB [PLIST_KEYS]
  local at
  at=$(bundle_dir "$1")/$2.app
  mkdir -p "$at/Contents/Resources"
  # Half the bundles name their icon without the extension, as macOS allows.
  local iconName=AppIcon
  case "$2" in [A-M]*) iconName=AppIcon.icns ;; esac
  cat >"$at/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleName</key>
	<string>$2</string>
	<key>CFBundleIconFile</key>
	<string>$iconName</string>
${6:-}</dict>
</plist>
PLIST
  cat >"$at/Contents/.mdls" <<MDLS
kMDItemCFBundleIdentifier = $3
kMDItemDisplayName        = "$2"
kMDItemLastUsedDate       = $4
MDLS
  png "$at/Contents/Resources/AppIcon.icns" "$5"
}

if [ "${1:-}" = app ]; then
  shift
  add_app "$@"
  exit 0
fi
if [ "${1:-}" = icon ]; then
  png "$(bundle_dir "$2")/Contents/Resources/AppIcon.icns" "$3" "${5:-128}"
  touch -d "@$4" "$(bundle_dir "$2")/Contents/Resources/AppIcon.icns"
  exit 0
fi

mkdir -p "$root/Applications" "$root/System/Applications" "$root/System/Library/CoreServices" \
  "$root/usr/libexec" "$dir/home/Applications" "$dir/bin" "$dir/tmp"

stub() {
  { printf '#!/bin/sh\n'; cat; } >"$dir/bin/$1"
  chmod 755 "$dir/bin/$1"
}

stub mdfind <<EOF2
[ "\$1" = -onlyin ] && [ "\$3" = 'kMDItemContentTypeTree == "com.apple.application-bundle"' ] || exit 2
[ -d "\$2" ] || exit 0
find "\$2" -name '*.app' -type d | sort
EOF2

# Attributes sorted by name and no line naming the file, as macOS prints
# them for several paths.
stub mdls <<'EOF2'
if [ "$1 $2 $3" = '-name kMDItemCFBundleIdentifier -raw' ]; then
  id=$(sed -n 's/^kMDItemCFBundleIdentifier *= *"\(.*\)"$/\1/p' "$4/Contents/.mdls" 2>/dev/null)
  printf '%s' "${id:-(null)}"
  exit 0
fi
[ "$1 $2 $3 $4 $5 $6" = '-name kMDItemDisplayName -name kMDItemLastUsedDate -name kMDItemCFBundleIdentifier' ] || exit 2
shift 6
status=0
for p do
  [ "$p" = /dev/null ] && continue
  cat "$p/Contents/.mdls" 2>/dev/null || { echo "$p: could not find $p." >&2; status=1; }
done
exit $status
EOF2

stub defaults <<EOF2
[ "\$1 \$2 \$3" = 'export com.apple.dock -' ] || exit 2
cat '$dir/dock.tsv'
EOF2

stub plutil <<'EOF2'
[ "$1 $3 $4 $5" = '-extract raw -o -' ] || exit 2
awk -F '\t' -v k="$2" '$1 == k { print $2; found = 1 } END { exit !found }' "$6"
EOF2

stub open <<'EOF2'
printf '%s\n' "$1" >>"$HOME/open.calls"
EOF2

stub sips <<EOF2
# sips -Z 128 -s format png ICON --out FILE
[ "\$1 \$2 \$3 \$4" = '-Z 128 -s format' ] && [ "\$5" = png ] && [ "\$7" = --out ] || exit 2
printf '%s\n' "\$6" >>"\$HOME/sips.calls"
if [ -f '$dir/sips.fail' ] && [ "\$(wc -l <"\$HOME/sips.calls")" -eq "\$(cat '$dir/sips.fail')" ]; then
  head -c 5000000 /dev/urandom >"\$8"
  exit 0
fi
cp "\$6" "\$8"
EOF2

# BSD stat: -f FORMAT with the letters the host scripts use, in GNU's.
stub stat <<'EOF2'
if [ "$1" = -f ]; then
  format=$(printf '%s' "$2" | sed -e 's/%Lp/@P@/g' -e 's/%Su/@U@/g' -e 's/%m/%Y/g' -e 's/%z/%s/g' \
    -e 's/%a/%X/g' -e 's/%B/%W/g' -e 's/%N/%n/g' -e 's/@P@/%a/g' -e 's/@U@/%U/g')
  shift 2
  exec /usr/bin/stat -c "$format" "$@"
fi
exec /usr/bin/stat "$@"
EOF2

stub mktemp <<EOF2
if [ "\$1" = -t ]; then exec /usr/bin/mktemp '$dir/tmp/'"\$2.XXXXXXXX"; fi
exec /usr/bin/mktemp "\$@"
EOF2

# Reads the few keys the scripts ask for from an XML property list.
cat >"$root/usr/libexec/PlistBuddy" <<'EOF2'
#!/bin/sh
key=${2#Print :}
awk -v k="$key" 'found { if ($0 ~ /<true\/>/) { print "true"; ok = 1 }
  else if (match($0, /<string>[^<]*<\/string>/)) { print substr($0, RSTART + 8, RLENGTH - 17); ok = 1 }
  else if ($0 ~ /<false\/>/) { print "false"; ok = 1 }; exit }
  index($0, "<key>" k "</key>") { found = 1 } END { exit !ok }' "$3" ||
  { echo "Print: Entry, \":$key\", Does Not Exist" >&2; exit 1; }
EOF2
chmod 755 "$root/usr/libexec/PlistBuddy"

cat >"$dir/enter" <<EOF2
#!/bin/bash
# Runs "\$@", or the ssh client's command, with the macOS folders bound in
# over this computer's own tree.
# A login without a command gets a shell, as it would on the host.
if [ \$# -eq 0 ]; then
  if [ -n "\${SSH_ORIGINAL_COMMAND:-}" ]; then set -- /bin/sh -c "\$SSH_ORIGINAL_COMMAND"; else set -- /bin/sh -l; fi
fi
binds=(--tmpfs /)
for entry in /*; do
  if [ -L "\$entry" ]; then
    binds+=(--symlink "\$(readlink "\$entry")" "\$entry")
  elif [ -d "\$entry" ]; then
    case "\$entry" in
      /proc) binds+=(--proc /proc) ;;
      /dev) binds+=(--dev-bind /dev /dev) ;;
      *) binds+=(--bind "\$entry" "\$entry") ;;
    esac
  fi
done
exec bwrap --die-with-parent "\${binds[@]}" \\
  --overlay-src /usr/libexec --tmp-overlay /usr/libexec \\
  --ro-bind '$root/usr/libexec/PlistBuddy' /usr/libexec/PlistBuddy \\
  --bind '$root/Applications' /Applications --bind '$root/System' /System \\
  --chdir "\${HOME:-/}" "\$@"
EOF2
chmod 755 "$dir/enter"

# The default catalogue. Finder lives outside the searched folders: the
# Dock alone names it.
add_app Applications Safari '"com.apple.Safari"' '2026-12-30 09:00:00 +0000' d03030
add_app Applications 微信 '"com.tencent.xinWeChat"' '2026-12-31 09:00:00 +0000' 30b040
add_app Applications Notes '"com.apple.Notes"' '(null)' e0c020
add_app Applications Helper '"com.example.helper"' '(null)' 808080 \
  $'\t<key>LSBackgroundOnly</key>\n\t<true/>\n'
add_app System/Applications Calculator '"com.apple.calculator"' '2026-12-01 09:00:00 +0000' 3050d0
add_app '~/Applications' Tool '(null)' '2026-11-01 09:00:00 +0000' 9040c0
add_app System/Library/CoreServices Finder '"com.apple.finder"' '(null)' 20a0e0
printf '%s\t%s\n' persistent-apps 1 \
  persistent-apps.0.tile-data.file-data._CFURLString file:///Applications/Safari.app/ \
  persistent-apps.0.tile-data.file-label Safari \
  persistent-apps.0.tile-data.bundle-identifier com.apple.Safari >"$dir/dock.tsv"
