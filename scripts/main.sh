#!/usr/bin/env bash
# The main job: build the engine and run a fixture through it the way the control drives it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
build/apps/doviv3-run/doviv3-run "${1:-tests/fixtures/l3_vbr_44k_joint.mp3}" "${2:-null:}"
