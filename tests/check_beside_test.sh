#!/usr/bin/env bash
# quarvel-check looping beside a run over 3,000 TICs: the check reads TICs
# without holding them, so the run puts none off. Prints the counts; fails
# when a TIC is left or a "Can't move file" line is logged.
# Usage: check_beside_test.sh QUARVEL QUARVEL_CHECK [TICS]
set -euo pipefail
quarvel=$1 check=$2 n=${3:-3000}
d=$(mktemp -d)
trap 'touch "$d/stop"; wait; rm -rf "$d"' EXIT
mkdir -p "$d/bin" "$d/in" "$d/files"
cp "$quarvel" "$check" "$d/bin/"
printf '[QUARVEL]\nInbound=%s/in\nFileecho=%s/files\nLogfile=%s/q.log\nOnScreen=no\n' \
  "$d" "$d" "$d" >"$d/bin/quarvel.cfg"
for i in $(seq 1 "$n"); do
  printf 'Area A%d\r\nFile F%d.ZIP\r\nDesc file %d\r\n' $((i % 10)) "$i" "$i" >"$d/in/t$i.tic"
  echo "$i" >"$d/in/F$i.ZIP"
done
(while [ ! -e "$d/stop" ]; do "$d/bin/$(basename "$check")" >/dev/null 2>&1 || true; done) &
sleep 0.3  # the check is under way before the run starts
"$d/bin/$(basename "$quarvel")" >/dev/null
left=$(find "$d/in" -name '*.tic' | wc -l)
put_off=$(grep -c "Can't move" "$d/q.log" || true)
delivered=$(grep -c -- '--->' "$d/q.log" || true)
echo "check beside a run: $delivered of $n TICs delivered, $left left, $put_off put off"
[ "$left" -eq 0 ] && [ "$put_off" -eq 0 ] && [ "$delivered" -eq "$n" ]
