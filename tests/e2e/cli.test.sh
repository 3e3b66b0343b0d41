#!/usr/bin/env bash
# The command line through the built program: stdout, stderr and exit code of each argument
# list, and the activity lock as other processes see it. Usage: cli.test.sh <vornakel binary>
set -uo pipefail
bin=${1:?usage: cli.test.sh <vornakel binary>}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Never the real user's folders; no display, so nothing can open a window or dialog.
export XDG_DATA_HOME=$tmp/data HOME=$tmp/home
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
runtime=$XDG_DATA_HOME/com.quendrel.vornakel.authoring/runtime

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

help=$'ヴォルナケル ワールド制作\n\n制作画面を開く:\n  vornakel-desktop [--project <制作フォルダ>]\n\nログイン不要のローカルMCP:\n  vornakel-desktop --mcp --registered\n  vornakel-desktop --mcp --project <制作フォルダの絶対パス>\n  vornakel-desktop --mcp --workspace <制作先フォルダの絶対パス>\n\nMCPでは標準入力・出力をAIアプリとの通信だけに使用します。画像確認にはOSの描画環境が必要です。\n'
version=$'ヴォルナケル 0.1.31\n'
options=$'起動オプションを確認してください。--help で使い方を表示します。\n'
help_others=$'ヘルプ・バージョン表示と他のオプションは同時に指定できません。\n'
capture_others=$'画像確認と他の起動モードは同時に指定できません。\n'
mcp_scope=$'--mcp と、--registered・--project・--workspace のいずれか一つを指定してください。\n'
no_display=$'ヴォルナケルを起動できませんでした: 画面を開けません（ディスプレイがありません）。\n'
not_folder=$'unsafe_path: 通常のフォルダを指定してください。\n'
relative=$'unsafe_path: 起動時の許可フォルダは絶対パスで指定してください。\n'
updating=$'アプリのインストール・更新中です。完了してから起動してください。\n'

# Neither lock file may stay held once the program has ended.
check_locks=1
assert_unlocked() {
  ((check_locks)) || return 0
  local f
  for f in "$runtime/startup.lock" "$runtime/activity.lock"; do
    if [[ -f $f && ! -L $f ]] && ! flock -n -x "$f" true; then fail "$1: $f still locked"; fi
  done
}

# check <name> <exit> <stdout> <stderr> -- <args...>
check() {
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 5
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local rc=$?
  local out err
  out=$(cat "$tmp/out"; printf x); out=${out%x}
  err=$(cat "$tmp/err"; printf x); err=${err%x}
  [[ $rc == "$want_rc" ]] || fail "$name: exit $rc, want $want_rc"
  [[ $out == "$want_out" ]] || fail "$name: stdout [$out]"
  [[ $err == "$want_err" ]] || fail "$name: stderr [$err]"
  assert_unlocked "$name"
}

check "help"                 0 "$help"    "" -- --help
check "h"                    0 "$help"    "" -- -h
check "version"              0 "$version" "" -- --version
check "V"                    0 "$version" "" -- -V
check "window"               101 "" "$no_display"  --
check "window project"       101 "" "$no_display"  -- --project /no/such/folder
check "project takes --mcp"  101 "" "$no_display"  -- --project --mcp
check "value not checked"    101 "" "$no_display"  -- --project $'/w/\xff'
check "capture missing job"  1 "" $'No such file or directory (os error 2)\n' -- --capture-job "$tmp/job.json"
check "capture relative job" 1 "" $'画像確認の入力が不正です。\n' -- --capture-job job.json
# The server ends with success when its input ends at once.
check "mcp registered"       0 "" ""           -- --mcp --registered
check "registered first"     0 "" ""           -- --registered --mcp
check "mcp project"          1 "" "$not_folder" -- --mcp --project /w/p
check "mcp workspace"        1 "" "$not_folder" -- --workspace /w --mcp
check "mcp relative project" 1 "" "$relative"  -- --mcp --project w/p
check "mcp relative space"   1 "" "$relative"  -- --mcp --workspace .
check "unknown"              1 "" "$options"   -- --verbose
check "positional"           1 "" "$options"   -- /w/p
check "case matters"         1 "" "$options"   -- --MCP --registered
check "not utf-8"            1 "" "$options"   -- $'--mcp\xff' --registered
check "help then unknown"    1 "" "$options"   -- --help bogus
check "h twice"              1 "" "$options"   -- -h -h
check "h and V"              1 "" "$options"   -- -h -V
check "mcp twice"            1 "" "$options"   -- --mcp --mcp --registered
check "project twice"        1 "" "$options"   -- --project /a --project /b
check "help with mcp"        1 "" "$help_others"    -- --help --mcp
check "version with project" 1 "" "$help_others"    -- --project /p --version
check "capture with project" 1 "" "$capture_others" -- --capture-job j --project /p
check "mcp alone"            1 "" "$mcp_scope" -- --mcp
check "mcp two scopes"       1 "" "$mcp_scope" -- --mcp --registered --workspace /w
check "workspace alone"      1 "" "$mcp_scope" -- --workspace /w
check "project no value"     1 "" $'--project に制作フォルダを指定してください。\n' -- --project
check "workspace no value"   1 "" $'--workspace に制作フォルダの親を指定してください。\n' -- --mcp --workspace
check "capture no value"     1 "" $'画像確認の入力がありません。\n' -- --capture-job

# While an update installs (both files held exclusively elsewhere) only help and version work.
exec 7>>"$runtime/startup.lock" 8>>"$runtime/activity.lock"
flock -n -x 7 && flock -n -x 8 || fail "could not hold the lock files"
check_locks=0
check "help while updating"    0 "$help"    "" -- --help
check "version while updating" 0 "$version" "" -- -V
"$bin" --mcp --registered >"$tmp/out" 2>"$tmp/err"; rc=$?
[[ $rc == 1 && ! -s $tmp/out && $(cat "$tmp/err") == "${updating%$'\n'}" ]] || fail "mcp while updating: $rc $(cat "$tmp/err")"
"$bin" >/dev/null 2>"$tmp/err"; rc=$?
[[ $rc == 1 && $(cat "$tmp/err") == "${updating%$'\n'}" ]] || fail "window while updating: $rc $(cat "$tmp/err")"
exec 7>&- 8>&-
check_locks=1

# Two instances at once share the lock.
exec 8<"$runtime/activity.lock"
flock -n -s 8 || fail "could not share activity.lock"
check_locks=0
check "mcp beside another instance" 0 "" "" -- --mcp --registered
exec 8<&-
check_locks=1

# What stands in place of the runtime files refuses every start.
rm -rf "$runtime"; mkdir -p "$runtime/startup.lock"
check "folder startup.lock" 1 "" "$updating" -- --mcp --registered
rm -rf "$runtime"; mkdir -p "$runtime/activity.lock"
check "folder activity.lock" 1 "" "$updating" -- --capture-job j
rm -rf "$runtime"; mkdir -p "$tmp/elsewhere"; ln -s "$tmp/elsewhere" "$runtime"
check "linked runtime folder" 1 "" "$updating" -- --mcp --project /w/p
[[ -z $(ls -A "$tmp/elsewhere") ]] || fail "linked runtime: files made through the link"
rm "$runtime"

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli: all argument lists behave"
