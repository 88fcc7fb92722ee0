#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Turnova need.
# Idempotent: does nothing (quietly) when everything is already present.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # the reference FFT the benchmarks measure against (not linked into the program)
  libfftw3-dev
  # user interface and platform layer
  qt6-base-dev libgl-dev fonts-dejavu-core
  # skin fonts: the face "Arial" resolves to Liberation Sans through fontconfig
  fonts-liberation2 fontconfig libfontconfig-dev
  # engine foundation: downloads, archives, pictures
  libcurl4-openssl-dev libzip-dev libjpeg-dev libpng-dev
  # the second front end's settings files
  libpugixml-dev
  # audio decoding and encoding
  libmpg123-dev libogg-dev libvorbis-dev libflac-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev
  libcdio-dev libcdio-paranoia-dev
  # audio-CD burning
  libburn-dev
  # audio and MIDI devices
  libjack-jackd2-dev jackd2 portaudio19-dev librtmidi-dev
  # the sound devices' declared descriptions (ALSA device hints)
  libasound2-dev
  # device nodes that come and go (sound cards, HID and USB devices)
  libudev-dev
  # game-controller style consoles through evdev
  libevdev-dev
  # recording and broadcasting
  libshout3-dev
  # music library
  libsqlite3-dev unicode-data sqlite3
  # plug-in editors (X11 windows) in the plug-in host tests
  libx11-dev
  # tools the tests use to make and check fixtures
  python3 python3-mutagen sox libsox-fmt-all flac lame vorbis-tools ffmpeg mpg123 wavpack
  icecast2 cuetools opus-tools atomicparsley libcdio-utils iproute2
  libxml2-utils imagemagick libjpeg-turbo-progs xvfb xauth x11-utils x11-xserver-utils xdotool zip unzip openssl curl
  # the pointer's picture read by the front end's file-drag check (python3's ctypes over XFixes)
  libxfixes3
  # the file manager is opened through xdg-open
  xdg-utils
  # the locales the display-text tests run under (de_DE.UTF-8 beside C.UTF-8)
  locales-all
  # the linker every build links with (several times faster than GNU ld)
  lld
  # sanitizer and fuzz builds (libFuzzer ships in clang's runtime package); load for timing checks
  clang libclang-rt-14-dev stress-ng
  # every thread's stack of a program a check finds hung
  gdb
  # outside VST 2 plug-ins the plug-in host is tested with
  dpf-plugins-vst
  # texts of the program's windows read as a screen reader reads them (vinyl statistics check);
  # the session bus's signals and properties the dock and media-player checks read
  dbus-daemon at-spi2-core dbus-bin libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; please run:"
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
