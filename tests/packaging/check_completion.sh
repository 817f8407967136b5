#!/usr/bin/env bash
# The bash completion of zarnock-scheme, driven as bash drives it: a command, an option, a key
# of set, and a scheme file.
set -eu
completion=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
: >match.wsc
: >notes.txt
# Completes the words given (the last one is being typed); prints the candidates on one line.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zarnock_scheme;
             printf "%s " "${COMPREPLY[@]}"' _ "$completion" "$@"
}
expect() {
    case " $2 " in *" $3 "*) ;; *) echo "FAIL: $1: '$3' not among: $2"; exit 1 ;; esac
}
bash -c '. "$1"; complete -p zarnock-scheme' _ "$completion" | grep -q _zarnock_scheme ||
    { echo "FAIL: not registered"; exit 1; }
expect "a command" "$(complete_words "$program" sh)" show
expect "an option" "$(complete_words "$program" --js)" --json
expect "a key of set" "$(complete_words "$program" set match.wsc bazooka.am)" bazooka.ammo=
expect "a file" "$(complete_words "$program" show ma)" match.wsc
case "$(complete_words "$program" show no)" in *notes.txt*) echo "FAIL: offers a file that is no scheme"; exit 1 ;; esac
refuse() {
    case " $2 " in *" $3 "*) echo "FAIL: $1: '$3' among: $2"; exit 1 ;; esac
}
expect "help is a command" "$(complete_words "$program" he)" help
expect "-o takes a file" "$(complete_words "$program" set -o no)" notes.txt
refuse "-o takes a file, not a key" "$(complete_words "$program" set match.wsc -o bazooka.am)" bazooka.ammo=
expect "a key after -o FILE" "$(complete_words "$program" set -o out.wsc match.wsc bazooka.am)" bazooka.ammo=
for option in --dry-run --output -o; do
    expect "set offers $option" "$(complete_words "$program" set -)" "$option"
done
refuse "only set has --dry-run" "$(complete_words "$program" show -)" --dry-run
expect "a check box's value" "$(complete_words "$program" set match.wsc fall_damage=o)" fall_damage=on
expect "a check box's value" "$(complete_words "$program" set match.wsc fall_damage=o)" fall_damage=off
expect "a one-word entry" "$(complete_words "$program" set match.wsc hazards=)" hazards=Both
expect "an entry of two words, quoted" "$(complete_words "$program" set match.wsc hazards=Ju)" \
    'hazards=Just\ mines'
expect "an entry of three words, quoted" "$(complete_words "$program" set match.wsc hazards=)" \
    'hazards=Just\ oil\ drums'
expect "infinite ammo" "$(complete_words "$program" set match.wsc Bazooka.Ammo=i)" Bazooka.Ammo=infinite
# As bash splits the line at "=": the value alone replaces the word after it.
split=$(bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
    COMP_LINE="$1 set match.wsc mine_delay=ra"; COMP_POINT=${#COMP_LINE}; _zarnock_scheme;
    printf "%s " "${COMPREPLY[@]}"' _ "$completion" "$program" set match.wsc mine_delay = ra)
expect "a value after a split at =" "$split" random
echo "PASS: completion"
