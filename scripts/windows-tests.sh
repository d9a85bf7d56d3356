#!/usr/bin/env bash
# Builds the Windows programs (mingw-w64) and runs their tests under wine,
# once in a Japanese and once in an English locale. Installs first what is
# missing: the i386 architecture, the cross compilers, zlib for them,
# GoogleTest's sources, wine for 32 and 64 bits and both locales. Each
# architecture gets its own wine prefix in its build directory. Where 32-bit
# programs cannot run, it says so and tests the 64-bit build instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

LOCALES=(ja_JP.UTF-8 en_US.UTF-8)
export WINEDEBUG=-all
# No dialogs offering to download Mono or Gecko when a prefix is made.
export WINEDLLOVERRIDES='mscoree,mshtml='

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  can_be_root ||
    fail "The i386 architecture, which wine32 needs, is not added." \
      "This user is not root and sudo is not installed. As root, run:" \
      "  dpkg --add-architecture i386" "and run this script again."
  step "Adding the i386 architecture (for wine32): dpkg --add-architecture i386"
  as_root dpkg --add-architecture i386
fi
install_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest \
  wine wine32:i386 wine64 locales

generate_locales "${LOCALES[@]}"

# Runs the tests in a Japanese locale (preset win32 or win64) and in an
# English one (win32-en, win64-en); wine passes arguments to the programs in
# the locale's code page. The presets set the locale and the wine prefix.
# Each test is a program of its own under wine. Wine's own services start
# with the first program in a prefix and hold its output open until wine
# stops, so that test would seem to last the whole run: they are started
# first here, by the wine command given after the preset's name, with a
# wine server kept running until the tests end.
run_tests() {
  local build=$1 i presets status=0
  shift
  presets=("$build" "$build-en")
  for i in 0 1; do
    step "Testing the $build build under wine: ctest --preset ${presets[i]}"
    wineserver -w
    wineserver -p
    LC_ALL=${LOCALES[i]} "$@" cmd /c exit >/dev/null 2>&1 </dev/null || true
    ctest --preset "${presets[i]}" || status=$?
    wineserver -k || true
    [ "$status" -eq 0 ] || return "$status"
  done
}

step "Building the 32-bit Windows programs: cmake --preset win32 && cmake --build --preset win32"
cmake --preset win32
cmake --build --preset win32 --parallel "$(nproc)"

# A real 32-bit program under wine shows whether this kernel and wine run
# 32-bit code (wine's own --version does not run any).
export WINEPREFIX="$PWD/build-win32/wineprefix" WINEARCH=win32
probe=build-win32/probe
mkdir -p "$probe"
printf '#include <cstdio>\nint main() { std::puts("32-bit ok"); }\n' >"$probe/probe.cpp"
i686-w64-mingw32-g++-posix -static -o "$probe/probe.exe" "$probe/probe.cpp"
step "Checking that 32-bit Windows programs run: wine $probe/probe.exe"
if wine "$probe/probe.exe" 2>&1 | tr -d '\r' | grep -qx '32-bit ok'; then
  echo "32-bit programs run under wine (prefix build-win32/wineprefix)."
  run_tests win32 wine
else
  cat >&2 <<'LOUD'

##########################################################################
##  32-BIT WINDOWS PROGRAMS CANNOT RUN ON THIS MACHINE.                 ##
##  A 32-bit test program under wine printed nothing: this kernel may   ##
##  lack 32-bit support (CONFIG_IA32_EMULATION, or ia32_emulation=0 on  ##
##  its command line), or wine32:i386 is broken.                        ##
##  THE 32-BIT qyMorvint.exe IS BUILT BUT NOT TESTED.                   ##
##  Testing the same sources as a 64-bit build under wine64 instead.    ##
##########################################################################

LOUD
  export WINEPREFIX="$PWD/build-win64/wineprefix" WINEARCH=win64
  step "Building the 64-bit Windows programs: cmake --preset win64 && cmake --build --preset win64"
  cmake --preset win64
  cmake --build --preset win64 --parallel "$(nproc)"
  run_tests win64 env WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64
fi
