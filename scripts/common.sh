# Shared by ./run and ./test: Debian packages and the build.
# shellcheck shell=bash

TAVREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the tests and the window need, as Debian 12 packages.
TAVREL_PACKAGES=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libstb-dev libmpfr-dev libexpat1-dev libcsv-dev
  libcli11-dev nlohmann-json3-dev help2man
  libproj-dev proj-data
  librsvg2-bin
  locales xvfb xauth
  pybind11-dev python3-dev python3-numpy python3-matplotlib python3-pytest
  python3-distributed python3-pandas
)

tavrel_missing_packages() {
  local p missing=()
  for p in "${TAVREL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

tavrel_ensure_packages() {
  local missing
  missing=$(tavrel_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null || {
      echo "apt-get failed to install: $missing" >&2; return 1; }
  else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install $missing" >&2
    return 1
  fi
}

# A locale with a decimal comma, for the tests that check reading does not follow it.
tavrel_ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$' && return 0
  [ "$(id -u)" -eq 0 ] || return 0
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
}

# tavrel_build_targets DIR "TARGET..." [cmake options...]: configures once, then builds those
# targets only.
tavrel_build_targets() {
  local dir=$1 targets=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$TAVREL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $targets || return 1
}

# tavrel_build DIR [cmake options...]: configures once, then builds.
tavrel_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$TAVREL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" || return 1
}
