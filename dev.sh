#!/usr/bin/env bash
# Set up, build, and then run the program or the test suite.
#   ./dev.sh run [notebook.qbk]   install what is missing, build, start quillbrook
#   ./dev.sh test                 install what is missing, build, run every test (headless)
#   ./dev.sh build                install what is missing, build
#   ./dev.sh package              install what is missing, build, make the Debian package
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  libsqlcipher-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3 sqlcipher openssl
  fonts-noto-cjk adwaita-icon-theme
  dpkg-dev lintian desktop-file-utils appstream
  xvfb xdotool
)
BUILD_DIR=${BUILD_DIR:-build}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

cmd=${1:-run}
shift || true
case "$cmd" in
  build) install_missing; build ;;
  test)
    install_missing; build
    # Tests labelled "long" (minutes each) are left out; see the README to run them.
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" -LE long "$@"
    ;;
  run)
    install_missing; build
    exec "$BUILD_DIR/bin/quillbrook" "$@"
    ;;
  package)
    install_missing; build
    (cd "$BUILD_DIR" && cpack -G DEB)
    echo "Install it with: sudo apt-get install ./$BUILD_DIR/quillbrook_*.deb"
    ;;
  *) echo "usage: $0 run|test|build|package" >&2; exit 2 ;;
esac
