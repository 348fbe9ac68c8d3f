# Shared by scripts/play and scripts/test: install the Debian packages the build needs, then build.
# Sourced, not run.

TOVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
TOVEK_BUILD_DIR="${TOVEK_BUILD_DIR:-$TOVEK_ROOT/build}"

TOVEK_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  libbox2d-dev libopenal-dev nlohmann-json3-dev libpng-dev
  libgtest-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth
)

tovek_missing_packages() {
  local p missing=()
  for p in "${TOVEK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

tovek_install_deps() {
  local missing
  missing="$(tovek_missing_packages)"
  [ -z "$missing" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "tovek: missing packages ($missing) and no sudo to install them as $(whoami)" >&2
      return 1
    fi
  fi
  echo "tovek: installing $missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# tovek_build [extra cmake args...]
tovek_build() {
  local jobs
  jobs="$(nproc 2>/dev/null || echo 2)"
  cmake -S "$TOVEK_ROOT" -B "$TOVEK_BUILD_DIR" -G Ninja -DTOVEK_WERROR=ON "$@" >/dev/null
  cmake --build "$TOVEK_BUILD_DIR" -j "$jobs"
}

# tovek_build_quietly: the same, showing the build's output only when it fails.
tovek_build_quietly() {
  local log
  log="$(mktemp)"
  if ! tovek_build "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "tovek: the build failed (output above)" >&2
    return 1
  fi
  rm -f "$log"
}
