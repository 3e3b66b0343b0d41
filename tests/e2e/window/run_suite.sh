#!/usr/bin/env bash
# Runs one window test suite (the command line given). A run in which the page's web process
# crashed (the engine's own process, which the suite's driver reports; on a loaded machine it may
# crash again in the next run) is run again, three runs in all; any other failure stands as it is.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for run in 1 2 3; do
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [[ $status -eq 0 || $run -eq 3 ]] || ! grep -q "the page's web process ended: it crashed" "$log"; then
    break
  fi
  echo "The page's web process crashed during the run: the suite runs once more."
done
exit "$status"
