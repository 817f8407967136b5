#!/usr/bin/env bash
# The bash completion of zarnock-scheme as a person meets it: an interactive bash in a terminal
# (tmux), bash-completion loaded as ~/.bashrc loads it, the completion found where it is
# installed, COMP_WORDBREAKS as bash sets it (it splits a word at "="), and TAB pressed.
# Usage: check_completion_terminal.sh COMPLETION ZARNOCK_SCHEME
set -eu
completion=$(realpath "$1")
program=$(realpath "$2")
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "FAIL: bash-completion is not installed"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
unset TMUX # a run from inside tmux still gets a server of its own
work=$(mktemp -d)
socket=$work/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/data/completions" "$work/files"
ln -s "$program" "$work/bin/zarnock-scheme"
ln -s "$completion" "$work/data/completions/zarnock-scheme"
: >"$work/files/match.wsc"
: >"$work/files/notes.txt"
# Names as people give them: spaces, quotes, a dollar, a leading dash, a byte that is not UTF-8,
# a folder with a space; each file empty, so that show names it in its refusal.
mkdir "$work/files/sub dir"
for name in alpha.wsc "my match.wsc" "it's.wsc" 'pay$day.wsc' -odd.wsc $'caf\351.wsc' \
    "sub dir/inner.wsc"; do
    : >"$work/files/$name"
done
# No history: a bash that ran a command would write one as the test's folder goes.
cat >"$work/bashrc" <<'EOF'
PS1='ready$ '
unset HISTFILE
. /usr/share/bash-completion/bash_completion
EOF

# The screen of a session, without its trailing blank lines.
screen() { tmux -S "$socket" capture-pane -p -t "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
status=0
# Reports a failure and the screen it left; the checks go on.
fail() {
    echo "FAIL: $2"
    screen "$1"
    status=1
}
# Waits, up to ten seconds, until the screen of a session holds a line matching the pattern.
wait_for() {
    local deadline=$((SECONDS + 10))
    until screen "$1" | grep -qE -- "$2"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$1" "$3: waited for /$2/ on:"
            return 1
        fi
        sleep 0.05
    done
}
n=0
# Types a line in a new interactive bash, session s$n, then the keys given (Tab...).
type_line() {
    n=$((n + 1))
    tmux -S "$socket" -f /dev/null new-session -d -s "s$n" -x 160 -y 40 -c "$work/files" \
        env -i HOME="$work" TMPDIR="${TMPDIR:-/tmp}" TERM=screen LANG=C.UTF-8 \
        PATH="$work/bin:/usr/bin:/bin" BASH_COMPLETION_USER_DIR="$work/data" \
        bash --noprofile --rcfile "$work/bashrc" -i
    wait_for "s$n" '^ready\$ ?$' "bash starts" || exit 1
    tmux -S "$socket" send-keys -t "s$n" -l "$1"
    shift
    tmux -S "$socket" send-keys -t "s$n" "$@"
}
# The line being edited: the last one with a prompt.
edited() { screen "$1" | grep '^ready\$ ' | tail -n 1; }
# TAB on a line, and the line it leaves, once it has changed.
expect_line() {
    local name=$1 typed=$2 expected=$3
    type_line "$typed" Tab
    local session=s$n deadline=$((SECONDS + 10))
    until [ "$(edited "$session")" != "ready\$ $typed" ] || [ "$SECONDS" -ge "$deadline" ]; do
        sleep 0.05
    done
    [ "$(edited "$session")" = "ready\$ $expected" ] ||
        fail "$session" "$name: not 'ready\$ $expected' on:"
}
# TAB TAB on a line: bash lists the candidates and gives the line back unchanged.
expect_list() {
    local name=$1 typed=$2 last=$3
    shift 3
    type_line "$typed" Tab Tab
    local session=s$n
    wait_for "$session" "(^|[[:space:]])$last([[:space:]]|$)" "$name" || return 0
    # The listing stands between the line typed and the line given back.
    local listing
    listing=$(screen "$session" | sed -n '2,$p' | grep -v '^ready\$ ')
    for word in "$@" "$last"; do
        grep -qE -- "(^|[[:space:]])$word([[:space:]]|$)" <<<"$listing" ||
            { fail "$session" "$name: '$word' not listed on:"; return 0; }
    done
    # The screen keeps no blank at a line's end.
    local line
    line=$(sed 's/ *$//' <<<"$typed")
    local pattern
    pattern="^ready\\\$ $(sed 's/[].[*^$]/\\&/g' <<<"$line")\$"
    wait_for "$session" "$pattern" "$name: the line given back" || return 0
    [ "$(edited "$session")" = "ready\$ $line" ] || fail "$session" "$name: the line changed:"
}

# TAB, then Enter: the program names the file it was given in its refusal of the empty file.
expect_run() {
    local name=$1 typed=$2 named=$3
    type_line "$typed" Tab
    local session=s$n deadline=$((SECONDS + 10))
    until [ "$(edited "$session")" != "ready\$ $typed" ] || [ "$SECONDS" -ge "$deadline" ]; do
        sleep 0.05
    done
    tmux -S "$socket" send-keys -t "$session" Enter
    wait_for "$session" "^zarnock-scheme: $(sed 's/[].[*^$\\]/\\&/g' <<<"$named"): 0 bytes" "$name" || true
}

expect_line "a name with a space" "zarnock-scheme show my" "zarnock-scheme show my\ match.wsc"
expect_line "an escaped space typed" "zarnock-scheme show my\ " "zarnock-scheme show my\ match.wsc"
expect_line "a quote" "zarnock-scheme show it" "zarnock-scheme show it\'s.wsc"
expect_line "a dollar" "zarnock-scheme show pay" "zarnock-scheme show pay\\\$day.wsc"
expect_line "a leading dash" "zarnock-scheme show -od" "zarnock-scheme show ./-odd.wsc"
expect_line "a leading dash after --" "zarnock-scheme show -- -od" "zarnock-scheme show -- -odd.wsc"
expect_line "a folder" "zarnock-scheme show su" "zarnock-scheme show sub\ dir/"
expect_line "into a folder" "zarnock-scheme show sub\ dir/" "zarnock-scheme show sub\ dir/inner.wsc"
expect_line "a name in double quotes" 'zarnock-scheme show "my m' 'zarnock-scheme show "my match.wsc"'
expect_run "a byte that is not UTF-8" "zarnock-scheme show caf" 'caf\xe9.wsc'
expect_run "a name with a space, run" "zarnock-scheme show my" "my match.wsc"
expect_run "a dollar, run" "zarnock-scheme show pay" 'pay$day.wsc'
expect_list "TAB TAB lists names whole" "zarnock-scheme show " "sub dir/" alpha.wsc "my match.wsc" \
    "it's.wsc"
expect_line "a value of two words" "zarnock-scheme set match.wsc hazards=Just\\ m" \
    "zarnock-scheme set match.wsc hazards=Just\\ mines"
expect_line "the words a value begins with" "zarnock-scheme set match.wsc hazards=Ju" \
    "zarnock-scheme set match.wsc hazards=Just\\"
expect_line "a value of two words, from its first letters" "zarnock-scheme set match.wsc mine_delay=1" \
    "zarnock-scheme set match.wsc mine_delay=1\\ second"
expect_list "KEY= TAB TAB offers every value" "zarnock-scheme set match.wsc mine_delay=" random \
    '0\\ seconds' '1\\ second' '3\\ seconds'
expect_line "KEY= TAB" "zarnock-scheme set match.wsc fall_damage=" \
    "zarnock-scheme set match.wsc fall_damage=o"
expect_line "KEY= TAB, one value" "zarnock-scheme set match.wsc Bazooka.Ammo=" \
    "zarnock-scheme set match.wsc Bazooka.Ammo=infinite"
expect_list "KEY= TAB TAB" "zarnock-scheme set match.wsc hazards=" Neither Both 'Just\\ mines' \
    'Just\\ oil\\ drums'
expect_line "KEY=partial TAB" "zarnock-scheme set match.wsc mine_delay=ra" \
    "zarnock-scheme set match.wsc mine_delay=random"
expect_line "KEY=partial TAB, a key in capitals" "zarnock-scheme set match.wsc Bazooka.Ammo=i" \
    "zarnock-scheme set match.wsc Bazooka.Ammo=infinite"
expect_line "a key" "zarnock-scheme set match.wsc bazooka.am" \
    "zarnock-scheme set match.wsc bazooka.ammo="
expect_line "-o TAB" "zarnock-scheme set -o no" "zarnock-scheme set -o notes.txt"
expect_list "-h and -v among the options" "zarnock-scheme -" --version -h -v --help --json
expect_list "help TAB" "zarnock-scheme help " show diff set check keys help
# No key is written twice anywhere on the screens.
for i in $(seq 1 "$n"); do
    ! screen "s$i" | grep -qE '([a-z_.]+=)\1' || fail "s$i" "a key repeated:"
done
[ "$status" -eq 0 ] && echo "PASS: completion in a terminal"
exit "$status"
