#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the viewer need. Safe to run again.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n qt6-svg-dev libqt6svg6
      libjpeg62-turbo-dev fonts-liberation2 libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev ccache emf2svg libwmf-bin poppler-utils python3-ezdxf
      scdoc gzip python3 desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin
      dpkg-dev file xdg-utils xvfb xauth)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
