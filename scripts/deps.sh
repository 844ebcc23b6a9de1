#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libcpp-httplib-dev libboost-dev zlib1g-dev libsqlite3-dev
      libfreexl-dev libxlsxwriter-dev python3-xlrd
      libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev libssl-dev libespeak-ng-dev
      libfreetype-dev fonts-wqy-microhei fonts-dejavu-core sox libqrencode-dev zbar-tools
      fonts-arphic-uming fonts-arphic-ukai
      libcairo2-dev libfontconfig-dev poppler-utils ghostscript
      libcups2-dev cups-daemon
      chromium chromium-driver python3-selenium libjs-jquery nodejs)
# LibreOffice prints the whole-book workbooks to PDF in the tests; its headless Calc alone
# does that (about 85 MB to fetch), without the dictionaries and bridges it recommends.
lean=(libreoffice-calc-nogui)
missing=() missing_lean=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${lean[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_lean+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_lean[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missing_lean[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      "${missing_lean[@]}"
  fi
fi
