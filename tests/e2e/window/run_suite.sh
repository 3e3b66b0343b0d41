#!/usr/bin/env bash
# Runs one window test suite (the command line given). A run in which the page's web process
# crashed (the engine's own process, which the suite's driver reports) is run once more; any
# other failure stands as it is.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [[ $status -ne 0 ]] && grep -q "the page's web process ended: it crashed" "$log"; then
  echo "The page's web process crashed during the run: the suite runs once more."
  "$@"
  status=$?
fi
exit "$status"
