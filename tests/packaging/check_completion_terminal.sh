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
cat >"$work/bashrc" <<'EOF'
PS1='ready$ '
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

expect_line "KEY= TAB" "zarnock-scheme set match.wsc fall_damage=" \
    "zarnock-scheme set match.wsc fall_damage=o"
expect_line "KEY= TAB, one value" "zarnock-scheme set match.wsc Bazooka.Ammo=" \
    "zarnock-scheme set match.wsc Bazooka.Ammo=infinite"
expect_list "KEY= TAB TAB" "zarnock-scheme set match.wsc hazards=" Neither Both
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
