# Sourced first by a test that needs a D-Bus session bus: runs the test again inside a private
# one (dbus-run-session) with a runtime folder of its own, removed after. Exits 77 (skipped),
# with the reason, only when no session bus can run here at all.
if [ -z "${ZSE_PRIVATE_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing" >&2; exit 1; }
    runtime=$(mktemp -d)
    if ! out=$(XDG_RUNTIME_DIR="$runtime" dbus-run-session -- true 2>&1); then
        rm -rf "$runtime"
        echo "SKIP: ${PRIVATE_BUS_SKIP_WHY:-}no D-Bus session bus can start here: $out"
        exit 77
    fi
    ZSE_PRIVATE_SESSION_BUS=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@"
    status=$?
    rm -rf "$runtime"
    exit $status
fi
