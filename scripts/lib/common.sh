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
HOST_TESTS=(libgtest-dev mold dnsmasq-base python3-cryptography python3-pytest python3-pytest-xdist)
BENCH=(libbenchmark-dev)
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

need_namespaces() {
    tests/support/isolated true || fail \
        "The tests run in private networks, and this machine does not allow the user namespaces for that." \
        "On Debian: sudo sysctl kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000" \
        "In a container: start it with --security-opt seccomp=unconfined --security-opt apparmor=unconfined"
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
