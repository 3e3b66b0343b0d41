#!/usr/bin/env bash
# The MCP server through the built program, fed raw lines: envelope answers, the tool lists of
# each mode, the request line cap and a closed output. Usage: mcp_lines.test.sh <vornakel binary>
set -uo pipefail
bin=${1:?usage: mcp_lines.test.sh <vornakel binary>}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$tmp/ws"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}'
list='{"jsonrpc":"2.0","id":2,"method":"tools/list"}'
bad_json='{"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"}'
invalid='{"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"}'
id201=$(printf 'i%.0s' {1..201})
id200=$(printf 'i%.0s' {1..200})

# serve <input file> <args...>: stdout to $tmp/out, stderr to $tmp/err, exit code in $rc.
serve() {
  local input=$1
  shift
  "$bin" --mcp "$@" <"$input" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
line() { sed -n "${1}p" "$tmp/out"; }

# Envelope answers, one reply line per request line, none for notifications.
printf '%s\n' '' \
  '{"jsonrpc":"2.0","id":null,"method":"ping"}' \
  "{\"jsonrpc\":\"2.0\",\"id\":\"$id201\",\"method\":\"ping\"}" \
  "{\"jsonrpc\":\"2.0\",\"id\":\"$id200\",\"method\":\"ping\"}" \
  '[{"jsonrpc":"2.0","id":5,"method":"ping"}]' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":6,"method":"tools/list"}' \
  "$init" >"$tmp/in"
printf '%s' '{"jsonrpc":"2.0","id":7,"method":"ping"}' >>"$tmp/in"  # the last line has no line feed
serve "$tmp/in" --workspace "$tmp/ws"
[[ $rc == 0 && ! -s $tmp/err ]] || fail "envelope run: exit $rc $(cat "$tmp/err")"
[[ $(wc -l <"$tmp/out") == 8 ]] || fail "envelope run: $(wc -l <"$tmp/out") lines"
[[ $(line 1) == "$bad_json" ]] || fail "empty line: $(line 1)"
[[ $(line 2) == "$invalid" ]] || fail "id null: $(line 2)"
[[ $(line 3) == "$invalid" ]] || fail "201-byte id: $(line 3)"
[[ $(line 4) == "{\"id\":\"$id200\",\"jsonrpc\":\"2.0\",\"result\":{}}" ]] || fail "200-byte id: $(line 4)"
[[ $(line 5) == "$invalid" ]] || fail "batch array: $(line 5)"
[[ $(line 6) == '{"error":{"code":-32002,"message":"Initialize the MCP connection first"},"id":6,"jsonrpc":"2.0"}' ]] ||
  fail "before initialize: $(line 6)"
[[ $(line 7) == '{"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{},"tools":{}},"instructions":"# ヴォルナケル ローカル制作 MCP\n'* ]] ||
  fail "initialize: $(line 7 | cut -c1-200)"
[[ $(line 7) == *'"protocolVersion":"2025-06-18","serverInfo":{"name":"vornakel-local","version":"0.1.0"}}}' ]] ||
  fail "initialize tail"
# The final request without a line feed is still answered (the output ends with one).
[[ $(line 8) == '{"id":7,"jsonrpc":"2.0","result":{}}' && $(tail -c 1 "$tmp/out" | od -An -c) == *'\n'* ]] ||
  fail "last line: $(line 8)"

# tools/list: 27 tools in registered mode, 26 in the two folder modes.
printf '%s\n' "$init" "$list" >"$tmp/in"
mkdir -p "$tmp/ws/fixed"
printf '%s\n' "$init" '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_project","arguments":{"relative_path":"made","name":"作品"}}}' >"$tmp/create"
serve "$tmp/create" --workspace "$tmp/ws"
[[ $(line 2) == *'"isError"'* ]] && fail "create_project: $(line 2)"
for mode in registered "workspace $tmp/ws" "project $tmp/ws/made"; do
  read -r -a args <<<"--$mode"
  serve "$tmp/in" "${args[@]}"
  want=26
  [[ $mode == registered ]] && want=27
  got=$(line 2 | grep -o '"annotations":' | wc -l)
  [[ $rc == 0 && $got == "$want" ]] || fail "tools/list --$mode: exit $rc, $got tools $(cat "$tmp/err")"
  if [[ $mode == registered ]]; then
    [[ $(line 2) == *'"name":"list_projects"'* ]] || fail "registered list lacks list_projects"
  else
    [[ $(line 2) == *'"name":"list_projects"'* ]] && fail "--$mode lists list_projects"
  fi
done

# A draft's source is an id, as the schema says: null is refused, not taken for no source.
tool() { printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}' "$1" "$2" "$3"; }
printf '%s\n' "$init" "$(tool 4 create_draft '{"name":"n","operation_id":"c","base_version_id":null}')" \
  "$(tool 5 create_working_draft '{"name":"n","operation_id":"w","source_draft_id":"d","base_version_id":null}')" >"$tmp/in"
serve "$tmp/in" --project "$tmp/ws/made"
[[ $(line 2) == *'"isError":true'*'"message":"base_version_idは1〜200文字で指定してください。"'* ]] ||
  fail "create_draft with a null source: $(line 2 | cut -c1-300)"
[[ $(line 3) == *'"isError":true'*'"message":"複製元の下書きかバージョンを一つ指定してください。"'* ]] ||
  fail "create_working_draft with a null source: $(line 3 | cut -c1-300)"

# A hand-edited draft whose history holds a number and whose redo stack holds null: the redo is
# refused as a tool error, the stored draft stays, and the next line is answered. A 30-digit
# integer id comes back as it was written.
state=$tmp/ws/made/.vornakel/project.json
# Edited as text, so that no other value changes its kind (the world file must still match).
sed -i 's/"history": \[\]/"history": [5]/; s/"redo": {}/"redo": {"local-author": [null]}/' "$state"
draft=$(node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const d = s.drafts[s.active_draft_id]; if (JSON.stringify(d.history) !== "[5]") process.exit(1);
  console.log(s.active_draft_id);' "$state") || fail "damaged draft not written"
big=123456789012345678901234567890
printf '%s\n' "$init" \
  "{\"jsonrpc\":\"2.0\",\"id\":$big,\"method\":\"tools/call\",\"params\":{\"name\":\"draft_history\",\"arguments\":{\"draft_id\":\"$draft\",\"operation_id\":\"r1\",\"action\":\"redo\"}}}" \
  '{"jsonrpc":"2.0","id":9,"method":"ping"}' >"$tmp/in"
serve "$tmp/in" --project "$tmp/ws/made"
[[ $rc == 0 && $(wc -l <"$tmp/out") == 3 ]] || fail "damaged redo: exit $rc, $(wc -l <"$tmp/out") replies $(cat "$tmp/err")"
[[ $(line 2) == "{\"id\":$big,\"jsonrpc\":\"2.0\",\"result\":{"*'"isError":true'* && $(line 2) != *internal_error* ]] ||
  fail "damaged redo: $(line 2 | cut -c1-300)"
[[ $(line 3) == '{"id":9,"jsonrpc":"2.0","result":{}}' ]] || fail "after damaged redo: $(line 3)"
node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  process.exit(JSON.stringify(s.drafts[s.active_draft_id].history) === "[5]" ? 0 : 1)' "$state" ||
  fail "damaged redo changed the draft"

# Per-user folders made at start are the user's alone, whatever the umask.
(
  umask 000
  XDG_DATA_HOME=$tmp/private/data "$bin" --mcp --workspace "$tmp/ws" <"$tmp/in" >/dev/null 2>&1
)
modes=$(find "$tmp/private" -mindepth 1 -type d -exec stat -c %a {} + | sort -u)
[[ $modes == 700 ]] || fail "per-user folders: modes $modes $(find "$tmp/private" -mindepth 1 -type d)"

# A line of exactly 16 MiB with its line feed is read; one byte more is refused under the id its
# head shows, and the server reads past it and answers the next line.
request='{"jsonrpc":"2.0","id":8,"method":"ping"}'
cap=16777216
too_large='{"error":{"code":-32600,"message":"MCPリクエストが容量上限を超えています。"},"id":ID,"jsonrpc":"2.0"}'
for extra in 0 1; do
  { printf '%s' "$request"; head -c $((cap - ${#request} - 1 + extra)) /dev/zero | tr '\0' ' '; printf '\n%s\n' "$request"; } >"$tmp/big"
  serve "$tmp/big" --workspace "$tmp/ws"
  if ((extra == 0)); then
    [[ $rc == 0 && $(wc -l <"$tmp/out") == 2 && $(line 1) == '{"id":8,"jsonrpc":"2.0","result":{}}' ]] ||
      fail "16 MiB line: exit $rc, $(wc -l <"$tmp/out") replies $(cat "$tmp/err")"
  else
    [[ $rc == 0 && ! -s $tmp/err && $(wc -l <"$tmp/out") == 2 && $(line 1) == "${too_large/ID/8}" &&
      $(line 2) == '{"id":8,"jsonrpc":"2.0","result":{}}' ]] ||
      fail "16 MiB + 1 line: exit $rc, $(wc -l <"$tmp/out") replies $(line 1) err $(cat "$tmp/err")"
  fi
done
# A 40 MiB tool call whose id comes after its arguments is answered with id null, and so is a
# line cut inside its id; an id before the cut is answered as written (30 digits too), also on a
# last line of 20 MiB with no line feed.
{
  printf '%s\n' "$init"
  printf '{"jsonrpc":"2.0","method":"tools/call","params":{"name":"validate_document","arguments":{"document":"'
  head -c $((40 * 1024 * 1024)) /dev/zero | tr '\0' 'x'
  printf '"}},"id":9}\n'
  printf '{"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping","params":"'
  head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' 'y'
  printf '"}\n{"jsonrpc":"2.0","method":"ping","id":'
  head -c $((17 * 1024 * 1024)) /dev/zero | tr '\0' '7'
  printf '}\n%s\n' "$request"
  printf '{"jsonrpc":"2.0","id":10,"method":"ping","params":"'
  head -c $((20 * 1024 * 1024)) /dev/zero | tr '\0' 'z'
} >"$tmp/big"
serve "$tmp/big" --workspace "$tmp/ws"
[[ $rc == 0 && ! -s $tmp/err && $(wc -l <"$tmp/out") == 6 && $(line 2) == "${too_large/ID/null}" &&
  $(line 3) == "${too_large/ID/123456789012345678901234567890}" && $(line 4) == "${too_large/ID/null}" &&
  $(line 5) == '{"id":8,"jsonrpc":"2.0","result":{}}' && $(line 6) == "${too_large/ID/10}" ]] ||
  fail "oversized lines: exit $rc, $(wc -l <"$tmp/out") replies: $(sed -n '2,6p' "$tmp/out") err $(cat "$tmp/err")"

# A reader that went away turns the next reply into an io_error, not a silent death by signal.
# The request goes out once the reader has closed its end (a minute at most).
{
  waited=0
  while [[ ! -e $tmp/reader-gone ]] && ((waited++ < 600)); do sleep 0.1; done
  printf '%s\n' "$request"
} | "$bin" --mcp --workspace "$tmp/ws" 2>"$tmp/err" | { exec 0<&-; : >"$tmp/reader-gone"; }
status=("${PIPESTATUS[@]}")
[[ ${status[1]} == 1 && $(cat "$tmp/err") == 'io_error: '* ]] || fail "closed output: exit ${status[1]} $(cat "$tmp/err")"

# Start folders that are not plain folders never start the server.
ln -s "$tmp/ws" "$tmp/link"
printf '%s\n' "$init" >"$tmp/in"
serve "$tmp/in" --workspace "$tmp/link/fixed"
[[ $rc == 1 && ! -s $tmp/out && $(cat "$tmp/err") == 'unsafe_path: 通常のフォルダを指定してください。' ]] ||
  fail "linked start folder: exit $rc $(cat "$tmp/err")"

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "mcp lines: all answered as expected"
