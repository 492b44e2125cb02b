# The Linux window's end-to-end tests copy the same text: the sample's lines
# ended in LF, CR LF and a bare CR by turns, so that every line end the
# window knows is met. The expected paste is what prelivo-join makes of it
# in the Linux window's mode.
#
# make_copied_text COPIED PRELIVO_JOIN INPUT EXPECTED   (fail must be defined)
make_copied_text() {
  local copied=$1 join=$2 input=$3 expected=$4
  awk '{ printf "%s%s", $0, (NR % 3 == 0 ? "\r\n" : NR % 3 == 1 ? "\r" : "\n") }' "$copied" >"$input"
  timeout 60 "$join" --newline=any-lf <"$input" >"$expected" 2>"$expected.err" ||
    fail "prelivo-join failed: $(cat "$expected.err")"
  [ -s "$expected" ] || fail "prelivo-join made no expected text"
}
