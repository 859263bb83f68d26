#!/bin/sh
# The launcher in an installed tree of its own, with a stand-in game that
# writes down the folder it was started in: which folder the game gets, and
# what the launcher says and returns when it cannot start it.
#   launcher_test.sh BUILT_LAUNCHER
set -u
launcher=${1:?usage: launcher_test.sh BUILT_LAUNCHER}

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
mkdir -p "$prefix/bin" "$tmp/work/pack" "$tmp/work/two words" "$tmp/work/empty" "$tmp/elsewhere"
cp "$launcher" "$prefix/bin/spellpondervat"
chmod +x "$prefix/bin/spellpondervat"

# Where the launcher looks, read from the launcher itself.
game_rel=$(sed -n 's/^game=\$bindir\///p' "$launcher")
content_rel=$(sed -n 's/^content=\$bindir\///p' "$launcher")
[ -n "$game_rel" ] && [ -n "$content_rel" ] || { echo "launcher names no game or content path"; exit 1; }
game=$prefix/bin/$game_rel
content=$prefix/bin/$content_rel
mkdir -p "$(dirname "$game")" "$content"
cat > "$game" <<EOF
#!/bin/sh
pwd -P > "$tmp/ran"
echo "\$*" >> "$tmp/ran"
exit \${STUB_STATUS:-0}
EOF
chmod +x "$game"
for d in "$content" "$tmp/work/pack" "$tmp/work/two words"; do echo '{}' > "$d/words.json"; done
ln -s "$prefix/bin/spellpondervat" "$tmp/elsewhere/spellpondervat"

real() { (cd "$1" && pwd -P); }

failures=0
# The game's arguments: a learning record for the login name unless the case says otherwise.
me=$(id -un)
want_args="--player $me"
# name | folder to run in | launcher | expected status | folder the game runs in ("-": not run) | text on stderr
check() {
  name=$1 cwd=$2 cmd=$3 want_status=$4 want_dir=$5 want_err=$6
  shift 6
  rm -f "$tmp/ran"
  (cd "$cwd" && "$cmd" "$@") > "$tmp/out" 2> "$tmp/err"
  status=$?
  problem=""
  [ "$status" -eq "$want_status" ] || problem="status $status, want $want_status"
  if [ "$want_dir" = - ]; then
    [ ! -e "$tmp/ran" ] || problem="$problem; the game was started"
  elif [ ! -e "$tmp/ran" ]; then
    problem="$problem; the game was not started"
  else
    got=$(head -n 1 "$tmp/ran")
    [ "$got" = "$(real "$want_dir")" ] || problem="$problem; game ran in $got, want $want_dir"
    got_args=$(sed -n 2p "$tmp/ran")
    [ "$got_args" = "$want_args" ] || problem="$problem; the game got '$got_args', want '$want_args'"
  fi
  if [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$tmp/err"; then
    problem="$problem; stderr lacks '$want_err': $(cat "$tmp/err")"
  fi
  if [ -z "$want_err" ] && [ -s "$tmp/err" ]; then
    problem="$problem; unexpected stderr: $(cat "$tmp/err")"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

L=$prefix/bin/spellpondervat
check "bundled content from another folder" "$tmp/elsewhere" "$L" 0 "$content" ""
check "relative pack folder"               "$tmp/work" "$L" 0 "$tmp/work/pack" "" pack
check "absolute pack folder"               /           "$L" 0 "$tmp/work/pack" "" "$tmp/work/pack"
check "folder name with a space"           "$tmp/work" "$L" 0 "$tmp/work/two words" "" "two words"
check "started through a symlink"          /           "$tmp/elsewhere/spellpondervat" 0 "$content" ""
check "missing folder"                     "$tmp/work" "$L" 1 - "no such folder: nowhere" nowhere
check "folder without words.json"          "$tmp/work" "$L" 1 - "empty has no words.json, so it is not a content folder." empty
grep -qF "A content folder holds words.json" "$tmp/err" || { echo "FAIL folder without words.json: what a content folder holds is not said"; failures=$((failures + 1)); }
check "two folders around an option"       "$tmp/work" "$L" 2 - "usage:" pack --fullscreen pack
check "words.json given, not its folder"   "$tmp/work" "$L" 1 - "pack/words.json is a file; give the folder it is in: spellpondervat pack" pack/words.json
echo cat > "$tmp/work/weekly.txt"
check "a word list, not a folder"          "$tmp/work" "$L" 1 - "spellpondervat-pack weekly.txt weekly  and then: spellpondervat weekly" weekly.txt
grep -qF "weekly.txt is a file, not a folder. If it is a word list, make a word pack of it first:" "$tmp/err" ||
  { echo "FAIL a word list, not a folder: not said it is a word list"; failures=$((failures + 1)); }
echo cat > "$tmp/work/weekly"
check "a word list without an extension"   "$tmp/work" "$L" 1 - "spellpondervat-pack weekly weekly-pack  and then: spellpondervat weekly-pack" weekly
mkdir "$tmp/work/piped" && mkfifo "$tmp/work/piped/words.json"
check "words.json is a FIFO"               "$tmp/work" "$L" 1 - "piped/words.json is not a regular file (a folder, a named pipe or a device)" piped
check "two folders"                        "$tmp/work" "$L" 2 - "usage:" pack pack
check "unknown option"                     "$tmp/work" "$L" 2 - "unknown option" -x
check "help"                               "$tmp/work" "$L" 0 - "" --help
grep -q "usage:" "$tmp/out" || { echo "FAIL help: no usage on stdout"; failures=$((failures + 1)); }

want_args=""
check "no record"                          "$tmp/work" "$L" 0 "$tmp/work/pack" "" --no-record pack
check "no record wins over a player"       "$tmp/work" "$L" 0 "$content" "" --player ann --no-record
want_args="--player ann"
check "a player"                           "$tmp/work" "$L" 0 "$tmp/work/pack" "" --player ann pack
want_args="--player two names"
check "a player named with a space"        "$tmp/work" "$L" 0 "$content" "" --player "two names"
want_args="--player ann --record $(real "$tmp/work")/ann.sqlite"
check "a relative record file"             "$tmp/work" "$L" 0 "$tmp/work/pack" "" --record ann.sqlite --player ann pack
want_args="--player $me"
check "a folder after --"                  "$tmp/work" "$L" 0 "$tmp/work/pack" "" -- pack
check "a player without a name"            "$tmp/work" "$L" 2 - "needs a value" --player
check "an empty player"                    "$tmp/work" "$L" 2 - "needs a value" --player "" pack
want_args="--fullscreen"
check "fullscreen without a record"        "$tmp/elsewhere" "$L" 0 "$content" "" --fullscreen --no-record
want_args="--fullscreen --player $me"
check "fullscreen before the folder"       "$tmp/work" "$L" 0 "$tmp/work/pack" "" --fullscreen pack
want_args="--fullscreen --player ann"
check "fullscreen after the folder"        "$tmp/work" "$L" 0 "$tmp/work/two words" "" "two words" --player ann --fullscreen
want_args="--player $me"

export STUB_STATUS=3
check "the game's status comes through"    "$tmp/work" "$L" 3 "$tmp/work/pack" "" pack
unset STUB_STATUS

rm -rf "$content"
check "bundled content missing"            "$tmp/work" "$L" 1 - "bundled content is missing"
rm -f "$game"
check "game missing"                       "$tmp/work" "$L" 1 - "game program is missing" pack

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
