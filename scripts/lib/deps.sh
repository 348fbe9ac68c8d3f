# Shared by scripts/play and scripts/test: install the Debian packages the build needs, then build.
# Sourced, not run.

TOVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
TOVEK_BUILD_DIR="${TOVEK_BUILD_DIR:-$TOVEK_ROOT/build}"

TOVEK_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  libbox2d-dev libopenal-dev nlohmann-json3-dev libpng-dev zlib1g-dev
  libgtest-dev libbenchmark-dev clang-format
  fonts-dejavu-core xvfb xauth
  python3 python3-numpy python3-torch python3-matplotlib python3-pytest python3-distributed python3-cryptography
  pybind11-dev python3-dev
  flake8 mypy
  libopenblas0-serial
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

TOVEK_APT_LOCK_WAIT="${TOVEK_APT_LOCK_WAIT:-300}"  # seconds to wait for another package manager
TOVEK_APT_LOCK_POLL="${TOVEK_APT_LOCK_POLL:-5}"    # seconds between tries

# tovek_apt SUDO ARGS...: apt-get ARGS, waiting (up to TOVEK_APT_LOCK_WAIT seconds) while another
# apt-get, dpkg or unattended upgrade holds the package manager's lock instead of failing at once.
tovek_apt() {
  local sudo="$1" err status waited=0 said=0
  shift
  err="$(mktemp)"
  while :; do
    status=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@" >/dev/null 2>"$err" || status=$?
    if [ "$status" -eq 0 ]; then
      rm -f "$err"
      return 0
    fi
    if ! grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$err" ||
       [ "$waited" -ge "$TOVEK_APT_LOCK_WAIT" ]; then
      cat "$err" >&2
      [ "$waited" -gt 0 ] && echo "tovek: gave up waiting for the package manager's lock after ${waited}s" >&2
      rm -f "$err"
      return "$status"
    fi
    if [ $((waited - said)) -ge 30 ] || [ "$waited" -eq 0 ]; then
      echo "tovek: waiting for the package manager's lock, held by another apt-get, dpkg or an unattended" \
           "upgrade ($(grep -m1 -oE 'held by process [0-9]+ \([^)]*\)' "$err" || echo "process unknown");" \
           "${waited}s of ${TOVEK_APT_LOCK_WAIT}s)" >&2
      said="$waited"
    fi
    sleep "$TOVEK_APT_LOCK_POLL"
    waited=$((waited + TOVEK_APT_LOCK_POLL))
  done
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
  tovek_apt "$sudo" update -qq || return 1
  # shellcheck disable=SC2086
  tovek_apt "$sudo" install -y -qq --no-install-recommends $missing
}

# tovek_build [extra cmake args...]  (TOVEK_JOBS: parallel compile jobs, default one per core)
tovek_build() {
  local jobs
  jobs="${TOVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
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
