#!/usr/bin/env bash
# Builds the game for the web browser with Emscripten: the libraries from Debian's source
# packages (the versions the desktop build links) into a cached prefix outside the clone, then
# the game into build-web/site, a folder any static web host can serve.
# Usage: scripts/web.sh [--serve [PORT]] [--tests]
#   --serve  serves the site on 127.0.0.1 afterwards and prints the address
#   --tests  also builds the engine and level-map tests for Node (build-web/node)
# The cache is $TILTMAZE_WEB_CACHE (default ~/.cache/tiltmaze-web); delete it to start cold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
serve=0 port=8020 tests=0
while (($#)); do
  case "$1" in
    --serve) serve=1; if [[ "${2:-}" =~ ^[0-9]+$ ]]; then port="$2"; shift; fi ;;
    --tests) tests=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --version) echo "web.sh (tiltmaze $(sed -n 's/^project(tiltmaze VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"))"; exit 0 ;;
    *) echo "web.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

cache="${TILTMAZE_WEB_CACHE:-$HOME/.cache/tiltmaze-web}"
build="${TILTMAZE_WEB_BUILD:-$root/build-web}"
jobs="${JOBS:-8}"
export NODE_PATH=/usr/share/nodejs  # the optimiser's Node modules in Debian's emscripten
export EMCC_SKIP_SANITY_CHECK=1

exec 3>&2
log() { echo "web: $*" >&3; }

# --- Debian packages: the toolchain, the subsetter, the headers taken as they are -----------
packages=(emscripten binaryen nodejs fonttools dpkg-dev
  tao-pegtl-dev libcli11-dev libfast-float-dev nlohmann-json3-dev libgtest-dev
  fonts-dejavu-core fonts-comic-neue python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- The libraries, from Debian's source packages ------------------------------------------
# Source package, and the binary package whose version the desktop build uses.
libs=(
  "libsdl2 libsdl2-dev" "libsdl2-image libsdl2-image-dev" "libsdl2-ttf libsdl2-ttf-dev"
  "libsdl2-mixer libsdl2-mixer-dev" "box2d libbox2d-dev" "lua5.4 liblua5.4-dev" "zlib zlib1g-dev"
  "libzstd libzstd-dev" "pugixml libpugixml-dev" "freetype libfreetype-dev" "simdjson libsimdjson-dev"
  "libdeflate libdeflate-dev"
)
versions=""
for pair in "${libs[@]}"; do
  set -- $pair
  v="$(apt-cache policy "$2" | awk '/Candidate:/ {print $2}')"
  versions+="$1=$v "
done
# Raise the recipe number whenever build_libraries changes what it builds.
recipe=3
key="$(echo "$versions $(emcc --version | head -1) recipe $recipe" | sha1sum | cut -c1-12)"
prefix="$cache/prefix-$key"
src="$cache/src"

build_libraries() {
  mkdir -p "$src"
  # apt-get source needs deb-src entries; add them beside the machine's own entry once.
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    log "enabling Debian source packages (deb-src)"
    for f in /etc/apt/sources.list.d/*.sources; do
      grep -q '^Types: deb$' "$f" || continue
      sed 's/^Types: deb$/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/tiltmaze-src-$(basename "$f")" >/dev/null
    done
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  fi
  # Built in place (CMake's package files hold their own path); the stamp marks it complete.
  local stage="$prefix"
  rm -rf "$stage"
  mkdir -p "$stage/lib/pkgconfig" "$stage/include"
  for pair in "${libs[@]}"; do
    set -- $pair
    local v="${versions#*$1=}"
    v="${v%% *}"
    local dir="$src/$1-$v"
    if [ ! -d "$dir" ]; then
      log "fetching the source of $1 $v"
      rm -rf "$src/tmp" && mkdir -p "$src/tmp"
      # Unpacked with Debian's patches applied, as the desktop's libraries are built.
      (cd "$src/tmp" && apt-get source -qq --download-only "$1=$v" >/dev/null && dpkg-source -x ./*.dsc unpacked >/dev/null)
      mv "$src/tmp/unpacked" "$dir"
      rm -rf "$src/tmp"
    fi
    eval "dir_${1//[-.]/_}=\"$dir\""
  done
  local t="$cache/work"
  rm -rf "$t" && mkdir -p "$t"
  local cm=(emcmake cmake -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage"
    -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_FIND_ROOT_PATH="$stage" -DBUILD_SHARED_LIBS=OFF)

  log "zlib"
  (cp -r "$dir_zlib" "$t/zlib" && cd "$t/zlib" && CHOST=wasm32 emconfigure ./configure --static --prefix="$stage" >/dev/null &&
    emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)

  log "zstd"
  "${cm[@]}" -S "$dir_libzstd/build/cmake" -B "$t/zstd" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >/dev/null
  cmake --build "$t/zstd" -j"$jobs" >/dev/null && cmake --install "$t/zstd" >/dev/null

  log "pugixml, box2d, simdjson"
  "${cm[@]}" -S "$dir_pugixml" -B "$t/pugixml" >/dev/null
  "${cm[@]}" -S "$dir_box2d" -B "$t/box2d" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF >/dev/null
  "${cm[@]}" -S "$dir_simdjson" -B "$t/simdjson" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=OFF >/dev/null
  for d in pugixml box2d simdjson; do cmake --build "$t/$d" -j"$jobs" >/dev/null && cmake --install "$t/$d" >/dev/null; done

  log "libdeflate"
  # Its Makefile (1.14 has no CMake build yet) makes the static library; headers and the
  # pkg-config file are put in place here.
  (cp -r "$dir_libdeflate" "$t/libdeflate" && cd "$t/libdeflate" &&
    emmake make -j"$jobs" CC=emcc AR=emar libdeflate.a >/dev/null)
  cp "$t/libdeflate/libdeflate.a" "$stage/lib/" && cp "$dir_libdeflate/libdeflate.h" "$stage/include/"

  log "lua"
  mkdir -p "$t/lua" "$stage/include/lua5.4"
  local luasrc="$dir_lua5_4/src"
  # Debian's patched luaconf.h names the multiarch folder through a header its build writes.
  printf '#ifndef _LUA_DEB_MULTIARCH_\n#define _LUA_DEB_MULTIARCH_\n#define DEB_HOST_MULTIARCH "wasm32-emscripten"\n#endif\n' \
    >"$stage/include/lua5.4/lua5.4-deb-multiarch.h"
  (cd "$t/lua" && for f in "$luasrc"/*.c; do
    case "$(basename "$f")" in lua.c|luac.c) continue ;; esac
    echo "$f"
  done | xargs -P"$jobs" -I{} sh -c 'emcc -O2 -DLUA_COMPAT_5_3 -I"'"$stage/include/lua5.4"'" -c "{}" -o "$(basename "{}" .c).o"' &&
    emar rcs "$stage/lib/liblua5.4.a" ./*.o)
  cp "$luasrc"/lua.h "$luasrc"/luaconf.h "$luasrc"/lualib.h "$luasrc"/lauxlib.h "$stage/include/lua5.4/"
  cp "$luasrc"/lua.hpp "$stage/include/lua5.4/" 2>/dev/null || printf 'extern "C" {\n#include "lua.h"\n#include "lualib.h"\n#include "lauxlib.h"\n}\n' >"$stage/include/lua5.4/lua.hpp"

  log "freetype"
  "${cm[@]}" -S "$dir_freetype" -B "$t/freetype" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON >/dev/null
  cmake --build "$t/freetype" -j"$jobs" >/dev/null && cmake --install "$t/freetype" >/dev/null

  log "SDL2 (its configure step is slow)"
  "${cm[@]}" -S "$dir_libsdl2" -B "$t/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF >/dev/null
  cmake --build "$t/sdl2" -j"$jobs" >/dev/null && cmake --install "$t/sdl2" >/dev/null

  log "SDL2_image, SDL2_ttf, SDL2_mixer"
  "${cm[@]}" -S "$dir_libsdl2_image" -B "$t/image" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_BACKEND_STB=ON \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_BMP=ON >/dev/null
  "${cm[@]}" -S "$dir_libsdl2_ttf" -B "$t/ttf" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_VENDORED=OFF \
    -DSDL2TTF_FREETYPE=ON >/dev/null
  "${cm[@]}" -S "$dir_libsdl2_mixer" -B "$t/mixer" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_CMD=OFF >/dev/null
  for d in image ttf mixer; do cmake --build "$t/$d" -j"$jobs" >/dev/null && cmake --install "$t/$d" >/dev/null; done

  # The header-only libraries, as the Debian -dev packages have them.
  cp -r /usr/include/tao /usr/include/CLI /usr/include/fast_float /usr/include/nlohmann "$stage/include/"
  mkdir -p "$stage/share/pegtl" "$stage/lib/cmake"
  cp -r /usr/share/pegtl/cmake "$stage/share/pegtl/"
  cp -r /usr/share/cmake/CLI11 /usr/lib/cmake/FastFloat "$stage/lib/cmake/" 2>/dev/null || true
  cp -r /usr/share/cmake/nlohmann_json "$stage/lib/cmake/" 2>/dev/null || true
  write_pkgconfig "$stage"
  rm -rf "$t"
  touch "$prefix/.complete"
}

# pkg-config files for what the static builds do not describe (and for Lua, which has no build
# system here). Paths point into the prefix.
write_pkgconfig() {
  local p="$1" pc="$1/lib/pkgconfig"
  pcfile() { # name version cflags libs requires
    printf 'prefix=%s\nName: %s\nDescription: %s\nVersion: %s\nRequires: %s\nCflags: %s\nLibs: %s\n' \
      "$p" "$1" "$1" "$2" "$5" "$3" "$4" >"$pc/$1.pc"
  }
  pcfile lua5.4 5.4.4 "-I$p/include/lua5.4" "-L$p/lib -llua5.4" ""
  pcfile libdeflate 1.14 "-I$p/include" "-L$p/lib -ldeflate" ""
  pcfile SDL2_image 2.6.3 "-I$p/include/SDL2" "-L$p/lib -lSDL2_image" "sdl2"
  pcfile SDL2_ttf 2.20.1 "-I$p/include/SDL2" "-L$p/lib -lSDL2_ttf -lfreetype -lz" "sdl2"
  pcfile SDL2_mixer 2.6.2 "-I$p/include/SDL2" "-L$p/lib -lSDL2_mixer" "sdl2"
  if [ ! -f "$pc/sdl2.pc" ]; then pcfile sdl2 2.26.5 "-I$p/include/SDL2 -I$p/include" "-L$p/lib -lSDL2" ""; fi
}

if [ -f "$prefix/.complete" ]; then
  log "libraries: cached in $prefix"
else
  log "libraries: building into $prefix (about 4 minutes; its log: $cache/libraries.log)"
  mkdir -p "$cache"
  # A subshell of its own, not in a condition, so that its first failure stops it.
  set +e
  (set -e; build_libraries) >"$cache/libraries.log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    tail -40 "$cache/libraries.log" >&2
    log "building the libraries failed (the whole log: $cache/libraries.log)"
    exit 1
  fi
fi

# --- The game ---------------------------------------------------------------------------------
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
node_tests=OFF
if ((tests)); then node_tests=ON; fi
log "configuring $build"
emcmake cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DTILTMAZE_TESTS=OFF -DTILTMAZE_BENCH=OFF -DTILTMAZE_TOOLS=OFF -DTILTMAZE_EXAMPLES=OFF -DTILTMAZE_GAME=ON \
  -DTILTMAZE_INSTALL=OFF -DTILTMAZE_WEB_NODE="$node_tests" ${TILTMAZE_WERROR:+-DTILTMAZE_WERROR=$TILTMAZE_WERROR} >/dev/null
targets=(tiltmaze tiltmaze_portable)
if ((tests)); then targets+=(tiltmaze_node quarrow_tests_node level_maps_tests_node); fi
log "building ${targets[*]}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
site="$build/site"
log "the site is $site ($(du -sh "$site" | cut -f1); a browser downloads $(cat "$site"/index.html "$site"/tiltmaze.{js,wasm,data} | gzip -9 | wc -c) bytes gzipped)"

if ((serve)); then
  cd "$site"
  echo "web: serving $site"
  echo "http://127.0.0.1:$port/"
  exec python3 -m http.server "$port" --bind 127.0.0.1
fi
