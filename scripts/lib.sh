# Shared by scripts/run and scripts/test: installs the Debian packages the project needs.
set -euo pipefail

QUILLET_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# nproc follows OMP_THREAD_LIMIT, which the tests set to 1 for Tesseract: count the cores without it.
QUILLET_JOBS=${QUILLET_JOBS:-$(env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS nproc 2>/dev/null || echo 4)}

# quillet_install_packages [LIST...]: scripts/packages.txt and any further lists of the same form.
quillet_install_packages() {
    local wanted missing=()
    wanted=$(cat "$QUILLET_ROOT/scripts/packages.txt" "$@" | grep -v -E '^\s*(#|$)')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quillet_build DIR CMAKE-ARGS...: configures once, then builds incrementally.
quillet_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$QUILLET_ROOT" -B "$dir" -G Ninja "$@"
    fi
    cmake --build "$dir" -j "$QUILLET_JOBS"
}
