#!/bin/sh
# Runs a QtTest program of the Windows build under wine, for CTest:
#   WineQtTest.sh WINE [NAME=VALUE]... -- PROGRAM.exe [ARGUMENT]...
# Wine hands the Linux environment's QT_* variables to no Windows program, so
# NAME=VALUE pairs are set inside Windows (cmd's "set"). QtTest's report on
# standard output does not arrive through wine: the program writes it to a
# file, and this prints it, keeping the program's exit status.
set -u
WINE=$1
shift
SETS=""
while [ "$1" != "--" ]; do
  SETS="${SETS}set $1&& "
  shift
done
shift
PROGRAM=$1
shift
REPORT=$(mktemp)
trap 'rm -f "$REPORT"' EXIT
WINREPORT=$(winepath -w "$REPORT" 2>/dev/null | tr -d '\r')
if [ -n "$SETS" ]; then
  "$WINE" cmd /c "${SETS}$(winepath -w "$PROGRAM" 2>/dev/null | tr -d '\r') -o $WINREPORT,txt $*"
else
  "$WINE" "$PROGRAM" -o "$WINREPORT,txt" "$@"
fi
STATUS=$?
cat "$REPORT"
exit $STATUS
