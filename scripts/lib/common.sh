# shellcheck shell=bash disable=SC2034
# What the scripts share. Sourcing it makes the checkout's root the working directory.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The Debian packages that each job needs.
TOOLS=(cmake ninja-build ccache)
HOST=(g++ libbsd-dev libcurl4-openssl-dev libjansson-dev libmbedtls-dev libtomcrypt-dev libtommath-dev uuid-dev
      ca-certificates)
TESTS=(iproute2 openssl)
RIG=(iproute2 dnsmasq-base python3-cryptography)
HOST_TESTS=("${RIG[@]}" libgtest-dev mold python3-pytest python3-pytest-xdist)
FUZZ=(clang libclang-rt-14-dev libgtest-dev)
BENCH=(libbenchmark-dev tzdata)
BOARD=(g++-mips-linux-gnu qemu-user debian-archive-keyring dpkg-dev make patch pkgconf)

fail() {
    printf '%s\n' "$@" >&2
    exit 1
}

# need <package>...: installs those that are missing.
need() {
    command -v dpkg-query >/dev/null || { echo "Not Debian: assuming the equivalents of $*" >&2 && return; }

    local package missing=() as_root=()
    for package; do
        [[ $(dpkg-query --show --showformat '${db:Status-Status} ' "$package" 2>/dev/null) =~ (^| )installed ]] ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)); then
        command -v sudo >/dev/null || fail "Please run as root: apt-get install ${missing[*]}"
        as_root=(sudo)
    fi
    echo "Installing ${missing[*]}" >&2
    # A third party's source that does not answer is no reason to stop.
    "${as_root[@]}" apt-get -qq update >&2 || true
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -qq -o DPkg::Lock::Timeout=300 install --no-install-recommends "${missing[@]}" >&2 </dev/null
}

# need_namespaces [option of unshare...]: ends the script unless it may have a private network, and these as well.
need_namespaces() {
    unshare --user --map-root-user --net "$@" true || fail "" \
        "This machine does not allow user namespaces. The tests and the example need them: they run in a private" \
        "network, where the controller can neither reach anybody nor set the clock." \
        "  On Debian:      sudo sysctl kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000" \
        "  On Ubuntu:      sudo sysctl kernel.apparmor_restrict_unprivileged_userns=0" \
        "  In a container: start it with --security-opt seccomp=unconfined --security-opt apparmor=unconfined" \
        "                  --security-opt systempaths=unconfined"
}

need_rig() {
    need_namespaces --mount --pid --fork --mount-proc
}

configure() {
    cmake --preset "$1" --no-warn-unused-cli
}

# build <preset> [target...]
build() {
    [[ -e build/$1/build.ninja ]] || configure "$1"
    cmake --build "build/$1" --parallel "$jobs" ${2:+--target "${@:2}"}
}

# run_tests <preset> [library...]: builds and runs the C++ tests, of all libraries or of the named ones.
run_tests() {
    local preset=$1 only=()
    shift
    if (($#)); then
        configure "$preset" >/dev/null # A library's first test file makes a new target.
        only=(--label-regex "^($(IFS='|' && echo "$*"))\$")
    fi
    build "$preset" "${@/%/_tests}"
    ctest --test-dir "build/$preset" --parallel "$jobs" --output-on-failure --no-tests=error --progress "${only[@]}"
}

# run_pytest [option...]: these tests mostly wait, so more of them run than there are cores.
run_pytest() {
    need_rig
    # Debian's Python is the one with the packages.
    /usr/bin/python3 -m pytest --quiet --numprocesses $((2 * jobs)) "$@"
}
