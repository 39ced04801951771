#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, headless and as any
# user (root in CI), never on the user's own bus. The whole session is bounded: one that
# outlives its limit is killed, with every process it started, and fails the test.
#
# usage: run-in-session.sh <program> [arguments...]
set -eu

limit=${ZTQ_DBUS_TEST_LIMIT:-60}
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
exec timeout -k 5 "$limit" dbus-run-session -- "$@"
