#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing ruv needs.
# Usage: install-deps.sh run|test
set -euo pipefail

# Build: compiler, CMake, Ninja, Qt 6 Widgets. Run: Japanese fonts. Test: an X server and the
# tools that drive it and take screenshots.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev fonts-noto-cjk fonts-ipafont-gothic)
if [ "${1:-run}" = test ]; then
    packages+=(xvfb xauth xdotool x11-utils imagemagick)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
