#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing ruv needs.
# Usage: install-deps.sh run|test|bench|fuzz
set -euo pipefail

# Build and run: compiler, CMake, Ninja, Qt 6 Widgets, libacl and libattr (the copy keeps ACLs
# and extended attributes), ICU (Japanese order of names), libblkid (a volume's own UUID, so that
# an undo knows one stick from another), libxxhash (a hash of what each copy wrote), Qt's
# Japanese translations and Japanese fonts, and xdg-utils (a file opened in the desktop's
# application for it).
# Test, also: clang-format, an X server with the tools that drive it and take screenshots, a
# window manager and its remote control (a window maximised as a person does it), qt6ct
# (a dark colour scheme), the accessibility bus and a client of it, the tools that build and
# check the Debian package, ACL tools, exFAT and FUSE, trash-cli (a peer reader of the trash), and
# sshd with sshfs, rclone, and Samba with smbnetfs (remote volumes on localhost), and rsync (what
# a compare of two trees must find), and pcmanfm-qt with xclip (a desktop file manager to trade
# files with, and a reader of the clipboard).
# Benchmarks, also: Google Benchmark, libjpeg, FUSE, exFAT (a stick), GLib's gio (the desktop's
# own trash, to compare with), an X server, sshd with sshfs, and doublecmd-qt (a start-up to
# compare with).
# Fuzzing, also: clang and its libFuzzer runtime.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n
    libacl1-dev libattr1-dev libicu-dev libblkid-dev libxxhash-dev fonts-noto-cjk fonts-ipafont-gothic xdg-utils)
case "${1:-run}" in
test) packages+=(clang-format xvfb xauth xdotool x11-utils imagemagick openbox wmctrl qt6ct dbus-daemon
    at-spi2-core python3-pyatspi dpkg-dev desktop-file-utils lintian appstream file acl exfatprogs
    exfat-fuse fuse3 libfuse3-dev trash-cli openssh-server openssh-client sshfs rclone
    samba smbclient smbnetfs rsync pcmanfm-qt xclip) ;;
bench) packages+=(libbenchmark-dev libjpeg-dev coreutils fuse3 libfuse3-dev exfatprogs exfat-fuse
    libglib2.0-bin xvfb xauth xdotool openssh-server openssh-client sshfs doublecmd-qt) ;;
fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
# Wait for another install (a fresh desktop often runs one at boot) instead of failing at once:
# apt-get waits for dpkg's lock when given a timeout, but not for the package lists' lock.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for ((waited = 0; ; waited += 5)); do
    $sudo apt-get update -qq 2>"$log" && break
    if ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge 600 ]; then
        cat "$log" >&2
        exit 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting for another package install to finish..."
    sleep 5
done
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
