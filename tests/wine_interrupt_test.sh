#!/bin/sh
# Ctrl-C on Windows, as wine delivers it: SIGINT to the program's process
# becomes the console's Ctrl-C. During a large entry and while packing a
# large file, the temporary file goes, the entry written before stays, and
# the status is 130.
# Usage: wine_interrupt_test.sh DIRECTORY-OF-THE-EXES WINE-COMMAND...
set -u
bin=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

temp_files() {
  find "$1" -maxdepth 1 -name '.qyMorvint-*.tmp' | wc -l
}

# Starts the command in the background and sends SIGINT once ready (a shell
# condition) holds; sets status to the command's exit status.
interrupt_when() {
  ready=$1
  shift
  "$@" >out.txt 2>err.txt </dev/null &
  pid=$!
  tries=0
  until eval "$ready"; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ]; then
      fail "never ready: $*"
      break
    fi
    sleep 0.05
  done
  kill -INT $pid
  wait $pid
  status=$?
}

# Whether a shell condition holds within two seconds.
settle() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ $tries -gt 40 ] && return 1
    sleep 0.05
  done
}

printf 'first' >first.dat
truncate -s 1G zeros.dat  # a sparse file: no disk, quick to read
"$@" "$bin/qyMorvint-pack.exe" -1 big.pac first.dat zeros.dat >/dev/null ||
  fail "packing the test archive"

interrupt_when '[ -e "#big.pac#/big1.dat" ] && [ "$(temp_files "#big.pac#")" = 1 ]' \
  "$@" "$bin/qyMorvint.exe" big.pac
[ $status = 130 ] || fail "the extractor's status is $status, not 130"
# The program's handles are closed by the wine server after the process
# has gone, and a file to be deleted on close goes with them: a moment
# later than the exit status.
settle '[ "$(ls -A "#big.pac#")" = big1.dat ]' ||
  fail "the extractor left: $(ls -A "#big.pac#" | tr '\n' ' ')"
[ "$(cat "#big.pac#/big1.dat")" = first ] || fail "big1.dat is not whole"

interrupt_when '[ "$(temp_files .)" = 1 ]' \
  "$@" "$bin/qyMorvint-pack.exe" out.pac zeros.dat
[ $status = 130 ] || fail "the packer's status is $status, not 130"
settle '[ "$(temp_files .)" = 0 ]' || fail "the packer left its temporary file"
[ ! -e out.pac ] || fail "the packer left out.pac"

[ $failures -eq 0 ]
