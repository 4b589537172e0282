#!/usr/bin/env bash
# Builds the private tmux executables the application copies to hosts: a
# static tmux (with static libevent and ncurses) per processor, from the
# Debian 12 source packages with Debian's patches, so that it runs on any
# Linux host of that processor whatever its libraries.
#
#   scripts/build-private-tmux.sh [--out DIR] [--work DIR] [--optional] [x86_64] [aarch64]
#
# Writes DIR/data/vessalink_helpers/linux/<processor>/tmux, where DIR is the
# directory of the vessalink executable (default build/linux_runner). Without
# a processor named: this machine's, and the other one when its cross compiler
# is installed (gcc-aarch64-linux-gnu, on arm64 gcc-x86-64-linux-gnu). The
# sources are fetched once into the work directory (default private-tmux
# beside DIR, so build/private-tmux) and kept there; an executable in place
# that the build steps, as they are now, made from them is left alone, so a
# second run costs nothing. Fetching needs dpkg-dev and network access to
# deb.debian.org; nothing is installed or changed outside the two directories.
# With --optional, sources that cannot be fetched are reported (also in
# WORK/not-built.txt, which the tests give as their reason to skip) and the
# run ends without error: hosts without tmux then get their package
# manager's. JOBS sets the parallel jobs (default all processors). tmux looks
# up no host names, so static glibc's warnings about getaddrinfo and getpwnam
# do not touch what it does (it takes HOME first).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

out=build/linux_runner
work=""
optional=0
targets=()
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --optional) optional=1; shift ;;
    x86_64|aarch64) targets+=("$1"); shift ;;
    *) echo "build-private-tmux: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=${work:-$(dirname "$out")/private-tmux}
mkdir -p "$work"
work=$(cd "$work" && pwd)
sources=$work/sources
not_built=$work/not-built.txt

# The test and run commands may both start this on one build tree.
exec 9>"$work/lock"
flock 9

triplet_of() {
  case $1 in
    x86_64) echo x86_64-linux-gnu ;;
    aarch64) echo aarch64-linux-gnu ;;
  esac
}
compiler_for() {
  local triplet
  triplet=$(triplet_of "$1")
  if command -v "$triplet-gcc" >/dev/null; then
    echo "$triplet-gcc"
  elif [[ $(uname -m) == "$1" ]] && command -v gcc >/dev/null; then
    echo gcc
  fi
}

if ((${#targets[@]} == 0)); then
  case $(uname -m) in
    x86_64) targets=(x86_64) ;;
    aarch64|arm64) targets=(aarch64) ;;
  esac
  for processor in x86_64 aarch64; do
    if [[ ! " ${targets[*]} " == *" $processor "* ]] && [[ -n $(compiler_for "$processor") ]]; then
      targets+=("$processor")
    fi
  done
  if ((${#targets[@]} == 0)); then
    echo "build-private-tmux: no private tmux is made for $(uname -m) or with the compilers here" >&2
    exit 0
  fi
fi

# The source packages, through apt with a private source list: the system's
# apt configuration need not list deb-src. apt checks them against the
# archive's signed index. They land in a scratch folder first, so a fetch cut
# short is fetched again rather than built.
fetch_sources() {
  local apt_dir=$work/apt partial=$work/sources.partial log=$work/fetch.log
  rm -rf "$partial"
  mkdir -p "$apt_dir/lists/partial" "$partial"
  printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
    "deb-src http://deb.debian.org/debian-security bookworm-security main" >"$apt_dir/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=$(id -un)" -o "Acquire::Retries=1" -o "Acquire::http::Timeout=30")
  if ! { apt-get "${apt_options[@]}" -qq update &&
    (cd "$partial" && apt-get "${apt_options[@]}" -qq source tmux libevent ncurses); } >"$log" 2>&1; then
    local why
    # apt-get update reports an unreachable archive as a warning and goes on.
    why=$({ grep -m 1 'Failed to fetch' "$log" || grep -E '^E: ' "$log" | tail -n 1; } | sed 's/^[EW]: //' || true)
    echo "the tmux, libevent and ncurses sources could not be fetched from deb.debian.org (${why:-see $log})" >"$not_built"
    return 1
  fi
  local package unpacked
  for package in tmux libevent ncurses; do
    unpacked=$(find "$partial" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
    if [[ -z $unpacked ]]; then
      echo "apt-get source left no $package folder (see $log)" >"$not_built"
      return 1
    fi
    mv "$unpacked" "$partial/$package"
  done
  (cd "$partial" && ls -- *.dsc) >"$partial/versions"
  rm -rf "$sources" "$apt_dir"
  mv "$partial" "$sources"
  rm -f "$not_built"
}

if [[ ! -f $sources/versions ]] && ! fetch_sources; then
  echo "build-private-tmux: no private tmux: $(cat "$not_built"); hosts without tmux get their package manager's" >&2
  ((optional)) && exit 0
  exit 1
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# What an executable was built from: the build steps below (as bash prints
# them, without comments), the source versions and the compiler. An
# executable of another recipe is built again.
recipe() {
  local processor=$1 cc=$2
  { declare -f compile_target; echo "$processor"; "$cc" -dumpmachine; "$cc" -dumpfullversion;
    cat "$sources/versions"; } | sha256sum | cut -d ' ' -f 1
}

compile_target() {
  local processor=$1 cc=$2 triplet
  triplet=$(triplet_of "$processor")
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

  # The compilers' warnings about the sources go to the log, shown only on failure.
  local log=$work/$processor.log
  # Chained: a condition's commands do not stop at a failure under set -e.
  if ! (
    exec >"$log" 2>&1
    cd "$build/ncurses" &&
      CC=$cc ./configure --host="$triplet" --prefix="$prefix" --without-shared --with-normal \
        --without-debug --without-ada --without-cxx --without-cxx-binding --without-manpages --without-progs \
        --without-tests --enable-widec --disable-db-install --with-default-terminfo-dir=/usr/share/terminfo \
        --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/usr/local/share/terminfo &&
      make -j"$jobs" && make install &&
      cd "$build/libevent" &&
      CC=$cc ./configure --host="$triplet" --prefix="$prefix" --disable-shared --enable-static --disable-openssl \
        --disable-samples --disable-libevent-regress --disable-debug-mode &&
      make -j"$jobs" && make install &&
      cd "$build/tmux" &&
      CC=$cc PKG_CONFIG=false ./configure --host="$triplet" --enable-static --disable-utf8proc \
        CPPFLAGS="-I$prefix/include -I$prefix/include/ncursesw" LDFLAGS="-L$prefix/lib" \
        LIBEVENT_CFLAGS="-I$prefix/include" LIBEVENT_LIBS="-L$prefix/lib -levent" \
        LIBTINFO_CFLAGS="-I$prefix/include/ncursesw" LIBTINFO_LIBS="-L$prefix/lib -lncursesw" \
        LIBNCURSES_CFLAGS="-I$prefix/include/ncursesw" LIBNCURSES_LIBS="-L$prefix/lib -lncursesw" &&
      make -j"$jobs"
  ); then
    tail -n 30 "$log" >&2
    echo "build-private-tmux: the $processor build failed (log: $log)" >&2
    return 1
  fi

  local executable=$build/tmux/tmux
  "${cc%gcc}strip" "$executable" 2>/dev/null || strip "$executable"
  # A program interpreter would tie it to the loader and libraries of this machine.
  if readelf -l "$executable" | grep -q 'Requesting program interpreter'; then
    echo "build-private-tmux: $processor tmux is not static" >&2
    return 1
  fi
  # The application checks a copied tmux by its -V line; do the same where it runs.
  if [[ $(uname -m) == "$processor" ]] && ! "$executable" -V | grep -q '^tmux '; then
    echo "build-private-tmux: $processor tmux does not run" >&2
    return 1
  fi
}

build_target() {
  local processor=$1 cc
  cc=$(compiler_for "$processor")
  if [[ -z $cc ]]; then
    local triplet
    triplet=$(triplet_of "$processor")
    echo "build-private-tmux: no compiler for $processor ($triplet-gcc); install gcc-${triplet//_/-}" >&2
    return 1
  fi
  local built=$work/$processor/tmux/tmux stamp=$work/$processor.recipe wanted
  local destination=$out/data/vessalink_helpers/linux/$processor/tmux
  wanted=$(recipe "$processor" "$cc")
  if [[ -f $stamp && $(<"$stamp") == "$wanted" && -x $built ]]; then
    if cmp -s "$built" "$destination"; then
      echo "build-private-tmux: $destination is up to date"
      return 0
    fi
  else
    rm -f "$stamp"
    echo "build-private-tmux: building tmux for $processor in $work/$processor"
    compile_target "$processor" "$cc"
    echo "$wanted" >"$stamp"
  fi
  mkdir -p "$(dirname "$destination")"
  install -m 755 "$built" "$destination"
  echo "build-private-tmux: $destination ($("$built" -V 2>/dev/null || echo "$processor"))"
}

for processor in "${targets[@]}"; do
  build_target "$processor"
done
