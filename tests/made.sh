# Sourced by the scripts that start X servers and session managers for a test: notes what they
# make in /tmp, which no TMPDIR moves, in the run's list (ZSE_TEST_MADE, kept by leftovers.sh),
# so that the run is judged on its own and not on another program's. Outside a run, nothing.

# note_made PATH PID: the lock or socket at PATH belongs to process PID.
note_made() {
    [ -z "${ZSE_TEST_MADE:-}" ] || echo "$1 $2" >>"$ZSE_TEST_MADE"
}

# note_display DISPLAY-NUMBER PID: the lock and socket of the X server PID.
note_display() {
    note_made "/tmp/.X$1-lock" "$2"
    note_made "/tmp/.X11-unix/X$1" "$2"
}
