#!/usr/bin/env bash
# Builds consumer.cpp against the installed libqymorvint-dev as its users
# would, once with pkg-config and once with CMake's find_package, in a
# scratch folder, and runs both on examples/sample.pac. Both must succeed
# and print the same: the version pkg-config gives, the sample's count of
# entries, and each entry's number, size and Adler-32 as the sample's
# sources in examples/sample/ give them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
fail() { printf 'consumer: %s\n' "$*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The archive's index goes into the scratch folder, not the user's cache.
export XDG_CACHE_HOME=$scratch/cache

version=$(pkg-config --modversion qymorvint)
# shellcheck disable=SC2046 # pkg-config's flags are separate words.
g++ -o "$scratch/consumer-pkg-config" "$here/consumer.cpp" $(pkg-config --cflags --libs qymorvint)
cmake -S "$here" -B "$scratch/cmake-build" >"$scratch/cmake.log" ||
  { cat "$scratch/cmake.log"; fail "cmake could not configure against the installed package"; }
grep -F -- "-- qymorvint " "$scratch/cmake.log"
cmake --build "$scratch/cmake-build" >/dev/null

# What the sample's sources say: 1-tile.bmp is entry 1, and so on.
expected=$(/usr/bin/python3 - "$version" "$repo/examples/sample" <<'PYTHON'
import os, sys, zlib
version, folder = sys.argv[1:]
sources = sorted(os.listdir(folder), key=lambda name: int(name.split("-")[0]))
print(f"libqymorvint {version}")
print(f"{len(sources)} entries")
for name in sources:
    data = open(os.path.join(folder, name), "rb").read()
    print(f"{name.split('-')[0]} {len(data)} {zlib.adler32(data):08x}")
PYTHON
)

for consumer in "$scratch/consumer-pkg-config" "$scratch/cmake-build/consumer"; do
  ldd "$consumer" | grep 'libqymorvint\.so\.1 => /' ||
    fail "$consumer does not load an installed libqymorvint.so.1"
  output=$("$consumer" "$repo/examples/sample.pac") || fail "$consumer failed"
  [ "$output" = "$expected" ] || {
    diff -u <(echo "$expected") <(echo "$output") >&2 || true
    fail "$consumer printed the lines marked + instead of those marked -"
  }
  printf '%s:\n%s\n' "${consumer#"$scratch"/}" "$output"
done
echo "consumer: both builds read examples/sample.pac through the installed library"
