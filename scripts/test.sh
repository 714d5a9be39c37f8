#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test inside the test services
# (X server with a window manager, session bus with a keyring, PulseAudio with a virtual microphone).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -e /proc/self/fd/0 ] || exec </dev/null
bash scripts/install-deps.sh --with-test-services
bash scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
exec bash scripts/test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" "$@"
