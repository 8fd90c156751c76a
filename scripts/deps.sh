# Sourced by the other scripts: installs the Debian packages a step needs.
#   need_packages PACKAGE...
# As root, missing packages are installed with apt-get; otherwise the script
# stops and names the packages to install.

BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libpng-dev
                qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core libmpfr-dev libgmp-dev
                pkgconf libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev)
RUN_PACKAGES=(x11-utils fonts-liberation2)
# The fonts the tests name: Liberation Sans (digits in cells, the main
# window's face), DejaVu (the configuration without Liberation Sans).
TEST_PACKAGES=(xvfb xauth x11-utils libxcb1-dev python3 desktop-file-utils appstream dpkg-dev
               binutils-mingw-w64-x86-64 xclip ffmpeg at-spi2-core python3-pyatspi dbus
               fonts-liberation2 fonts-dejavu-core)
# A desktop that differs from a fresh machine (scripts/test --other-machine):
# more font families, Noto Sans the default sans-serif face.
OTHER_MACHINE_PACKAGES=(fonts-noto-core fonts-urw-base35)

need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them first:  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
