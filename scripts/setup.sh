#!/usr/bin/env bash
# Sets up qyMorvint on Debian 12: installs the packages that are missing
# and generates the locales the tests need (through sudo when not root),
# builds the programs into build/ and extracts the sample archive
# examples/sample.pac with the extractor just built.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# make drives CMake's build; dpkg-dev and file let CPack find the .deb
# packages' dependencies (cpack --preset deb); gettext's msgfmt checks and
# compiles the translations in po/. The Python module is built with
# pybind11 for the system's Python 3 (its headers in python3-dev) and
# tested with pytest; pkg-config builds a program against the installed
# libqymorvint-dev in CI (tests/consumer/). The tests run the programs in
# Japanese and in English, whose locales are generated here.
install_packages cmake make g++ zlib1g-dev libisal-dev nettle-dev libgtest-dev dpkg-dev file \
  gettext locales pybind11-dev python3-pybind11 python3-dev python3-pytest pkg-config
generate_locales ja_JP.UTF-8 en_US.UTF-8

step "Building: cmake --preset default && cmake --build --preset default"
cmake --preset default
cmake --build --preset default --parallel "$(nproc)"

step "Extracting the sample archive: build/qyMorvint examples/sample.pac"
build/qyMorvint examples/sample.pac

step "The entries, in examples/#sample.pac#/ (sizes in bytes):"
for file in examples/'#sample.pac#'/*; do
  printf '%6s  %s\n' "$(stat -c %s "$file")" "$file"
done
printf '\nDone. Run the tests with: cmake --workflow --preset default\n'
