#!/usr/bin/env bash
# Installs the system packages that building, testing and the live window
# need, from the distribution's package manager. Does nothing when all of
# them are there already. When another package manager is at work (an
# unattended upgrade, another build), waits for it rather than failing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpng-dev
  libassimp-dev assimp-testmodels
  xvfb xauth xdotool imagemagick
  clang libclang-rt-14-dev
  emscripten node-acorn chromium esbuild
  clang-tidy clang-format valgrind
  libhwy-dev libosmesa6-dev libseccomp-dev libgif-dev libstb-dev
  libisal-dev
  pybind11-dev python3-dev python3-numpy python3-distributed python3-pytest python3-pil
  libadmesh-dev
)
# Node.js and npm may come from elsewhere than the distribution (a Node.js
# package that brings its own npm, which conflicts with the distribution's
# npm): they are asked for only when the commands are not there at all.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# How long to wait for another package manager, in seconds. apt-get itself
# waits this long for dpkg's lock (DPkg::Lock::Timeout); the package lists'
# lock and the download cache's lock it does not wait for, so a run that
# fails on one of those is tried again until the time is up.
lock_wait=${QVX_APT_LOCK_WAIT:-900}
apt_log=$(mktemp)
trap 'rm -f "$apt_log"' EXIT
apt_get() {
  local deadline=$((SECONDS + lock_wait)) said=""
  while true; do
    if DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$apt_log"; then
      cat "$apt_log" >&2
      return 0
    fi
    if ! grep -q "Could not get lock" "$apt_log" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$apt_log" >&2
      return 1
    fi
    if [ -z "$said" ]; then
      echo "install-deps: another package manager is at work; waiting for it" >&2
      said=1
    fi
    sleep 5
  done
}

echo "install-deps: installing ${missing[*]}" >&2
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
