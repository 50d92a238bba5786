#!/usr/bin/env bash
# Installs what this machine lacks (Debian packages, the pinned npm runtime packages), then configures
# and builds into build/: the targets named as arguments and what they depend on, or everything when
# none are named. Quick when nothing is missing.
#   setup.sh [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

install_debian_packages() {
    local wanted missing=()
    mapfile -t wanted < <(sed 's/#.*//' "$root/scripts/debian-packages.txt" | xargs -n1)
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    # A machine may have Node.js from elsewhere; Debian's npm is wanted only when there is none.
    command -v npm >/dev/null || missing+=(nodejs npm)
    [ ${#missing[@]} -eq 0 ] && return
    echo "setup: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Each runtime package is fetched with npm pack, checked against its pinned digest and unpacked.
install_runtime_packages() {
    local runtime="$root/.deps/runtime" spec digest name folder tarball
    mkdir -p "$runtime"
    while read -r spec digest; do
        [ -n "$spec" ] || continue
        name=${spec%@*}
        folder="$runtime/${name//\//-}"
        [ -f "$folder/.sha256" ] && [ "$(cat "$folder/.sha256")" = "$digest" ] && continue
        echo "setup: fetching $spec"
        local work
        work=$(mktemp -d)
        tarball=$(cd "$work" && npm pack --silent "$spec" | tail -n 1)
        if [ "$(sha256sum "$work/$tarball" | cut -d' ' -f1)" != "$digest" ]; then
            echo "setup: $spec does not match its pinned SHA-256; refusing it" >&2
            rm -rf "$work"
            exit 1
        fi
        rm -rf "$folder"
        mkdir -p "$folder"
        tar -xzf "$work/$tarball" -C "$folder" --strip-components=1
        echo "$digest" > "$folder/.sha256"
        rm -rf "$work"
    done < <(sed 's/#.*//' "$root/scripts/runtime-packages.txt")
}

install_debian_packages
install_runtime_packages
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
