#!/usr/bin/env bash
# Runs a command with a 4 MiB file system of its own: a tmpfs mounted in a private mount namespace (so
# nothing outside sees it and it vanishes with the command), its folder exported as
# CORVANE_TEST_SMALL_DISK for the test program.
# Usage: with-small-disk.sh command [argument...]   (exits with the command's status)
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 command [argument...]" >&2
    exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/with-small-disk.XXXXXX")
trap 'rmdir "$folder"' EXIT
status=0
unshare --mount --map-root-user bash -c '
    set -e
    mount -t tmpfs -o size=4m tmpfs "$1"
    shift
    CORVANE_TEST_SMALL_DISK="$1" exec "${@:2}"
' with-small-disk "$folder" "$folder" "$@" || status=$?
exit "$status"
