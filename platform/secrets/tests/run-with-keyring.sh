#!/bin/sh
# Runs one group of the Secret Service tests in the session it needs, headless and as
# any user (root in CI), never touching the user's own bus or keyring:
#   unlocked   a private D-Bus session with a GNOME Keyring unlocked by a test password
#   locked     a keyring that holds an item but is never unlocked in the second session
#   nokeyring  a keyring daemon for a user without a keyring, never unlocked
#   nobus      a session bus address that leads nowhere
#   noservice  a private bus on which nothing provides the Secret Service
# Every wait is bounded: a session that outlives its limit is killed and fails the test.
#
# usage: run-with-keyring.sh <group> <test program>
set -eu

limit=60
password=ztq-test-keyring-password

if [ "${1:-}" = --inside ]; then
    # Inside a dbus-run-session: start the keyring, wait until it owns its name, run.
    mode=$2
    shift 2
    if [ "$mode" = unlock ]; then
        printf '%s' "$password" | gnome-keyring-daemon --unlock --daemonize --components=secrets >/dev/null
    else
        gnome-keyring-daemon --daemonize --components=secrets </dev/null >/dev/null
    fi
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
        tries=$((tries + 1))
        if [ "$tries" -ge 100 ]; then
            echo "run-with-keyring: gnome-keyring-daemon did not appear on the bus" >&2
            exit 1
        fi
        sleep 0.1
    done
    exec "$@"
fi

group=$1
program=$2
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/ztq-keyring-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export ZTQ_KEYRING_DIR="$XDG_DATA_HOME/keyrings"
# The suppression names a libsecret frame, which only the slow unwinder sees.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan-suppressions.txt"
# A prompt must fail here, not open on a developer's screen.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SECRET_BACKEND

# A filter that selects nothing is a failure, not a pass.
check_filter() {
    if ! "$program" --gtest_filter="$1" --gtest_list_tests | grep -q '^  '; then
        echo "run-with-keyring: no test matches $1" >&2
        exit 1
    fi
}

in_session() {
    mode=$1
    filter=$2
    check_filter "$filter"
    timeout -k 5 "$limit" dbus-run-session -- sh "$0" --inside "$mode" "$program" --gtest_filter="$filter"
}

case "$group" in
    unlocked)
        in_session unlock 'Unlocked*'
        ;;
    locked)
        in_session unlock 'Seed.*'
        in_session none 'LockedKeyring.*'
        ;;
    nokeyring)
        in_session none 'NoKeyring.*'
        ;;
    nobus)
        check_filter 'NoBus.*'
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" timeout -k 5 "$limit" "$program" --gtest_filter='NoBus.*'
        ;;
    noservice)
        # A session bus without service folders, so nothing can be started for the name.
        cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        check_filter 'NoService.*'
        timeout -k 5 "$limit" dbus-run-session --config-file="$work/bus.conf" -- "$program" --gtest_filter='NoService.*'
        ;;
    *)
        echo "usage: $0 unlocked|locked|nokeyring|nobus|noservice <test program>" >&2
        exit 2
        ;;
esac
