#!/usr/bin/env bash
# Installs the Debian packages given as arguments when they are missing.
# A package of another architecture (libgmp-dev:arm64) adds that architecture
# to dpkg first. As root it uses apt-get; otherwise it prints the exact
# commands and fails.
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Foreign architectures the missing packages need and dpkg does not know yet.
native=$(dpkg --print-architecture)
architectures=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*)
      arch=${pkg##*:}
      if [ "$arch" != "$native" ] && [ "$arch" != all ] && ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${architectures[*]-} " != *" $arch "* ]]; then
        architectures+=("$arch")
      fi
      ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for arch in ${architectures[@]+"${architectures[@]}"}; do
    dpkg --add-architecture "$arch"
  done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  for arch in ${architectures[@]+"${architectures[@]}"}; do
    echo "  sudo dpkg --add-architecture $arch" >&2
  done
  [ ${#architectures[@]} -eq 0 ] || echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
