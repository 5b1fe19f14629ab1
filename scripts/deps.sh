# Installs the Debian packages the build and the tests need, where missing.
# Sourced by run.sh and test.sh; takes the package list as arguments.
install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake g++ make pkg-config libncurses-dev libsdl2-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev
  libisal-dev libdeflate-dev libchafa-dev libglib2.0-dev libsixel-dev libtbb-dev libhwy-dev gettext)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev xvfb xauth imagemagick netpbm
  python3 python3-pil clang libclang-rt-dev clang-format dpkg-dev file xterm xdotool evilwm
  lintian debootstrap)
