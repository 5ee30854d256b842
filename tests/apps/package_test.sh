#!/usr/bin/env bash
# The Debian package installs with apt-get on a Debian system where none of the project's
# build dependencies are installed, and works there: a fresh root made with debootstrap
# (minbase) from this machine's package sources, where `apt-get install ./doviv3_*.deb`
# brings in what the package depends on. There doviv3 tells its version, converts a fixture
# and, with no audio device, says why for each audio system (so the sound server's client
# and SDL were found and loaded); every program and plugin of the package finds all its
# libraries; the manual page, the desktop entry, the Designer plugin and the QML module are
# where the system looks for them. What needs the build tools, find_package(doviv3) and
# pkg-config, is tried on this machine against the package's own files.
#   package_test.sh DEB WORK_DIR FIXTURE
#
# A debootstrap and the download of Qt and the rest take minutes, so the root with the
# package's dependencies installed (and the package removed again) is kept as a tarball in
# /var/cache/doviv3-test (DOVIV3_TEST_CACHE), outside the source tree, named by what makes it:
# the release, the package sources and the package's Depends and Recommends. Only the first
# run, or the first after one of those changed, pays; later runs unpack it and install the
# package alone. The root is used in a mount namespace of its own, so nothing stays mounted.
set -euo pipefail
deb=$(realpath "$1")
work=$(realpath -m "$2")
fixture=$(realpath "$3")
cache=${DOVIV3_TEST_CACHE:-/var/cache/doviv3-test}

fail() {
    echo "FAILED: $*"
    exit 1
}
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: only root can make a root file system and change into it"
    exit 0
fi
command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps.sh installs it)"

command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
# Lintian's errors are fixed, or overridden with the reason (packaging/debian/lintian-overrides).
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' ||
    [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "lintian finds errors in the package"

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=(/etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list)
existing_sources=()
for file in "${sources[@]}"; do
    [[ -f $file ]] && existing_sources+=("$file")
done
((${#existing_sources[@]})) || fail "this machine has no package sources"
# The first Debian archive the sources name.
mirror=$(awk '/^URIs:/ { print $2; exit } /^deb / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
    "${existing_sources[@]}")
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian
depends=$(dpkg-deb -f "$deb" Depends Recommends)
key=$(printf '%s\n' "minbase 1" "$suite" "$mirror" "$depends" | cat - "${existing_sources[@]}" | sha256sum | cut -c1-16)
base=$cache/base-$suite-$key.tar

# Runs a command in root, with /proc (the engine is loaded through /proc/self/fd) and /dev,
# in a mount namespace that ends with it; a clean environment as a login would have.
in_root() {
    local root=$1
    shift
    unshare --mount --propagation private -- bash -c '
        root=$1; shift
        mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
            exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
                DEBIAN_FRONTEND=noninteractive "$@"' in_root "$root" "$@"
}

make_base() {
    local making
    making=$(mktemp -d "$cache/making-XXXXXX")
    echo "making the base root (debootstrap --variant=minbase $suite from $mirror); kept as $base"
    if ! debootstrap --variant=minbase "$suite" "$making/root" "$mirror" >"$making/debootstrap.log" 2>&1; then
        tail -20 "$making/debootstrap.log"
        rm -rf "$making"
        fail "debootstrap"
    fi
    rm -f "$making"/root/etc/apt/sources.list
    mkdir -p "$making"/root/etc/apt/sources.list.d
    for file in "${existing_sources[@]}"; do
        cp "$file" "$making/root$file"
    done
    cp /etc/resolv.conf "$making"/root/etc/resolv.conf
    cp "$deb" "$making"/root/tmp/
    local name
    name=$(basename "$deb")
    if ! in_root "$making/root" apt-get update -qq ||
        ! in_root "$making/root" apt-get install -y -qq "/tmp/$name" >"$making/install.log" 2>&1 ||
        ! in_root "$making/root" dpkg --purge doviv3 >/dev/null; then
        tail -20 "$making/install.log"
        rm -rf "$making"
        fail "the package's dependencies could not be installed in the base root"
    fi
    in_root "$making/root" apt-get clean
    rm -f "$making/root/tmp/$name"
    tar -C "$making/root" -cf "$making/base.tar" .
    rm -f "$cache"/base-*.tar   # bases of other dependencies are not used again
    mv "$making/base.tar" "$base"
    rm -rf "$making"
}

mkdir -p "$cache"
(
    flock 9   # one test makes the base; another waits for it
    [[ -e $base ]] || make_base
) 9>"$cache/lock"

rm -rf "$work"
mkdir -p "$work/root"
tar -C "$work/root" -xf "$base"
cp "$deb" "$fixture" "$work/root/tmp/"
if ! in_root "$work/root" apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1; then
    # Package lists gone stale since the base was made: read them again once.
    in_root "$work/root" apt-get update -qq
    in_root "$work/root" apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "apt-get install ./$(basename "$deb")"; }
fi
in_root "$work/root" dpkg-query -W -f='${Status}\n' doviv3 | grep -q 'install ok installed' || fail "doviv3 is not installed"

# In the root, as a user of the package would.
cat >"$work/root/tmp/check.sh" <<'EOF'
set -u
failures=0
check() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
cd /tmp
version=$(doviv3 --version 2>&1) || check "doviv3 --version exits $?: $version"
[[ $version == *"1.0.0"* ]] || check "doviv3 --version says: $version"
doviv3 convert FIXTURE /tmp/out.wav || check "doviv3 convert exits $?"
[[ $(head -c 4 /tmp/out.wav 2>/dev/null) == RIFF && $(stat -c %s /tmp/out.wav) -gt 10000 ]] || check "no WAV file was written"
play=$(doviv3 play FIXTURE 2>&1 </dev/null)
[[ $play == *"no audio system available (PulseAudio: "*"; SDL: "* && $play != *"could not be loaded"* ]] ||
    check "doviv3 play without an audio device says: $play"
for page in doviv3 doviv3-player; do
    zcat "/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || check "no manual page of $page"
done
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/applications/doviv3-player.desktop)
[[ -n $exec_line ]] && command -v "$exec_line" >/dev/null || check "the desktop entry runs '$exec_line', which is not there"
[[ -f /usr/lib/x86_64-linux-gnu/qt6/qml/Doviv3/qmldir ]] || check "the QML module is not in Qt's QML folder"
[[ -f /usr/lib/x86_64-linux-gnu/qt6/plugins/designer/libdoviv3_designer.so ]] || check "the Designer plugin is not in Qt's plugin folder"
elf_files=0
while IFS= read -r file; do
    [[ -f $file && ! -L $file && $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] || continue
    elf_files=$((elf_files + 1))
    missing=$(ldd "$file" 2>&1 | grep 'not found')
    [[ -z $missing ]] || check "$file lacks: $missing"
done < <(dpkg -L doviv3)
((elf_files >= 5)) || check "only $elf_files programs and libraries in the package"
exit $((failures > 0))
EOF
sed -i "s|FIXTURE|/tmp/$(basename "$fixture")|g" "$work/root/tmp/check.sh"
status=0
in_root "$work/root" bash /tmp/check.sh || status=1

# find_package and pkg-config need the build tools, which the root must not have: they are
# tried here against the package's files, unpacked into a folder of their own.
mkdir -p "$work/unpacked" "$work/host"
dpkg-deb -x "$deb" "$work/unpacked"
prefix=$work/unpacked/usr
flags=$(PKG_CONFIG_PATH=$prefix/lib/x86_64-linux-gnu/pkgconfig pkg-config --cflags --libs doviv3) ||
    { echo "FAILED: pkg-config doviv3"; status=1; }
# The .pc file finds its prefix from its own place: its folders are the unpacked ones.
include_dir=$(realpath -m "$(grep -o -- '-I[^ ]*include/doviv3' <<<"$flags" | cut -c3-)")
library_dir=$(realpath -m "$(grep -o -- '-L[^ ]*' <<<"$flags" | head -1 | cut -c3-)")
[[ $include_dir == "$(realpath "$prefix/include/doviv3")" && -f $include_dir/doviv3.h &&
    $library_dir == "$(realpath "$prefix/lib/x86_64-linux-gnu")" && $flags == *-ldoduz3u100* ]] ||
    { echo "FAILED: pkg-config doviv3 gives: $flags"; status=1; }
cat >"$work/host/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(host LANGUAGES CXX)
find_package(doviv3 1.0 REQUIRED)
get_target_property(library doviv3::doviv3 IMPORTED_LOCATION_RELEASE)
if(NOT EXISTS "${library}")
    message(FATAL_ERROR "doviv3::doviv3 names ${library}, which is not there")
endif()
message(STATUS "doviv3::doviv3 is ${library}")
EOF
cmake -S "$work/host" -B "$work/host/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/host.log" 2>&1 ||
    { cat "$work/host.log"; echo "FAILED: find_package(doviv3)"; status=1; }

rm -rf "$work/root"   # hundreds of megabytes
((status == 0)) && echo "the package installs and works in a fresh $suite root"
exit $status
