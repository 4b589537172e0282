#!/usr/bin/env bash
# Installs whatever of debian-packages.txt is missing; silent when nothing is.
set -euo pipefail

list="$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt"

missing=()
while read -r package; do
  # Multi-arch packages print one status per architecture.
  if ! dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed; then
    missing+=("$package")
  fi
done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list")
# The web assets come from npm; a Node.js installed otherwise serves as well.
if ! command -v npm >/dev/null; then
  missing+=(npm)
fi

web_assets="$(dirname "${BASH_SOURCE[0]}")/install-web-assets.sh"
if ((${#missing[@]} == 0)); then
  exec "$web_assets"
fi

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: missing packages (${missing[*]}) and no sudo to install them as root" >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
"$web_assets"
