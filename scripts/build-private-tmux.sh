#!/usr/bin/env bash
# Builds the private tmux executables the application copies to hosts: a
# static tmux (with static libevent and ncurses) per processor, from the
# Debian 12 source packages with Debian's patches, so that it runs on any
# Linux host of that processor whatever its libraries.
#
#   scripts/build-private-tmux.sh [--out DIR] [x86_64] [aarch64]
#
# Writes DIR/data/vessalink_helpers/linux/<processor>/tmux, where DIR is the
# directory of the vessalink executable (default build/linux_runner). Both
# processors by default; aarch64 needs gcc-aarch64-linux-gnu, x86_64 on an
# arm64 machine gcc-x86-64-linux-gnu. Needs dpkg-dev (apt-get source) and
# network access to deb.debian.org; nothing is installed or changed outside
# the work directory below build/. JOBS sets the parallel jobs (default all
# processors). tmux looks up no host names, so static glibc's warnings about
# getaddrinfo and getpwnam do not touch what it does (it takes HOME first).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

out=build/linux_runner
targets=()
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    x86_64|aarch64) targets+=("$1"); shift ;;
    *) echo "build-private-tmux: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(x86_64 aarch64)

work=$PWD/build/private-tmux
sources=$work/sources
mkdir -p "$sources"

# The source packages, through apt with a private source list: the system's
# apt configuration need not list deb-src.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial"
printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
  "deb-src http://deb.debian.org/debian-security bookworm-security main" > "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=$(id -un)")
if [[ ! -d $sources/tmux ]]; then
  apt-get "${apt_options[@]}" -qq update
  (cd "$sources" && apt-get "${apt_options[@]}" -qq source tmux libevent ncurses)
  for package in tmux libevent ncurses; do
    mv "$(find "$sources" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)" "$sources/$package"
  done
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

build_target() {
  local processor=$1 triplet
  case $processor in
    x86_64) triplet=x86_64-linux-gnu ;;
    aarch64) triplet=aarch64-linux-gnu ;;
  esac
  local cc=$triplet-gcc
  if [[ $(uname -m) == "$processor" ]] && ! command -v "$cc" >/dev/null; then cc=gcc; fi
  if ! command -v "$cc" >/dev/null; then
    echo "build-private-tmux: no compiler for $processor ($triplet-gcc); install gcc-${triplet%%-linux-gnu}-linux-gnu" >&2
    return 1
  fi
  local build=$work/$processor prefix=$work/$processor/root
  rm -rf "$build"
  mkdir -p "$prefix"
  cp -a "$sources/ncurses" "$sources/libevent" "$sources/tmux" "$build/"
  # Debian's patches leave Makefile.am and configure.ac newer than what was
  # generated from them; the generated files serve, and automake need not run.
  for package in libevent tmux; do
    (cd "$build/$package" && touch aclocal.m4 && sleep 1 && touch configure && sleep 1 &&
      find . \( -name Makefile.in -o -name config.h.in -o -name '*.h.in' \) -exec touch {} +)
  done

  (cd "$build/ncurses" && CC=$cc ./configure --host="$triplet" --prefix="$prefix" --without-shared --with-normal \
    --without-debug --without-ada --without-cxx --without-cxx-binding --without-manpages --without-progs \
    --without-tests --enable-widec --disable-db-install --with-default-terminfo-dir=/usr/share/terminfo \
    --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/usr/local/share/terminfo >/dev/null &&
    make -j"$jobs" >/dev/null && make install >/dev/null)

  (cd "$build/libevent" && CC=$cc ./configure --host="$triplet" --prefix="$prefix" --disable-shared \
    --enable-static --disable-openssl --disable-samples --disable-libevent-regress --disable-debug-mode \
    >/dev/null && make -j"$jobs" >/dev/null && make install >/dev/null)

  (cd "$build/tmux" && CC=$cc PKG_CONFIG=false ./configure --host="$triplet" --enable-static --disable-utf8proc \
    CPPFLAGS="-I$prefix/include -I$prefix/include/ncursesw" LDFLAGS="-L$prefix/lib" \
    LIBEVENT_CFLAGS="-I$prefix/include" LIBEVENT_LIBS="-L$prefix/lib -levent" \
    LIBTINFO_CFLAGS="-I$prefix/include/ncursesw" LIBTINFO_LIBS="-L$prefix/lib -lncursesw" \
    LIBNCURSES_CFLAGS="-I$prefix/include/ncursesw" LIBNCURSES_LIBS="-L$prefix/lib -lncursesw" >/dev/null &&
    make -j"$jobs" >/dev/null)

  local executable=$build/tmux/tmux
  "${cc%gcc}strip" "$executable" 2>/dev/null || strip "$executable"
  if file "$executable" | grep -q 'dynamically linked'; then
    echo "build-private-tmux: $processor tmux is not static" >&2
    return 1
  fi
  # The application checks a copied tmux by its -V line; do the same where it runs.
  if [[ $(uname -m) == "$processor" ]] && ! "$executable" -V | grep -q '^tmux '; then
    echo "build-private-tmux: $processor tmux does not run" >&2
    return 1
  fi
  local destination=$out/data/vessalink_helpers/linux/$processor
  mkdir -p "$destination"
  install -m 755 "$executable" "$destination/tmux"
  echo "build-private-tmux: $destination/tmux ($("$executable" -V 2>/dev/null || echo "$processor"))"
}

for processor in "${targets[@]}"; do
  build_target "$processor"
done
