#!/bin/sh
# Runs a Windows test program under wine (the arguments: the emulator, the
# program and its arguments) and runs it once more when wine itself was
# killed by SIGSEGV. A program's own crash never does that: wine reports it
# with a backtrace and ends the program with its exception code as the
# exit status (0xC0000005 gives 5). Wine's loader has been seen, rarely,
# to die so as a program that had reported its result exited, with other
# wine processes running beside it.
"$@"
status=$?
if [ "$status" -eq 139 ]; then
  echo "wine_retry.sh: wine was killed by SIGSEGV; running it again" >&2
  "$@"
  status=$?
fi
exit "$status"
