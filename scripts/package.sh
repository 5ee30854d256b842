#!/usr/bin/env bash
# Makes the Debian package doviv3_<version>_amd64.deb: builds the programs and libraries for
# the prefix /usr in build-package/ (or the folder given), without the tests, and packs them
# with CPack, which computes the dependencies with dpkg-shlibdeps. Prints the package's path.
#   scripts/package.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
scripts/install-deps.sh >&2   # the build's packages, and dpkg-dev for dpkg-shlibdeps
scripts/build.sh "$dir" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release >&2
rm -f "$dir"/doviv3_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$PWD/$dir"/doviv3_*_amd64.deb
