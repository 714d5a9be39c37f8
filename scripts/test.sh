#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test inside the test services
# (X server with a window manager, session bus with a keyring, PulseAudio with a virtual microphone).
#   bash scripts/test.sh [CTEST ARGS...]             the normal build in build/
#   bash scripts/test.sh --sanitize [CTEST ARGS...]  a build with AddressSanitizer and
#       UndefinedBehaviorSanitizer in build-sanitize/; fails on any sanitizer report of any
#       process the tests start, leaks included
set -euo pipefail
cd "$(dirname "$0")/.."
[ -e /proc/self/fd/0 ] || exec </dev/null
sanitize=0
if [ "${1:-}" = --sanitize ]; then
  sanitize=1
  shift
fi
bash scripts/install-deps.sh --with-test-services
jobs=$(nproc 2>/dev/null || echo 2)

if [ $sanitize = 0 ]; then
  bash scripts/build.sh
  exec bash scripts/test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" "$@"
fi

flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
# gcc 12's vptr check reports a member call on a null pointer inside lambdas that capture a pointer
# to member function, where the pointer is not null (the shortcuts and text-processing tabs connect
# their controls through such lambdas); the other checks stay on.
if "${CXX:-c++}" -v 2>&1 | grep -q '^gcc version 12\.'; then
  flags+=" -fno-sanitize=vptr"
fi
if [ ! -f build-sanitize/build.ninja ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLWICK_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
cmake --build build-sanitize -j "$jobs"

# Every instrumented process writes its reports into one folder (the application and the
# helper programs the tests start too); a report anywhere fails the run.
reports=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-sanitizer.XXXXXX")
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="log_path=$reports/report:detect_leaks=1"
export UBSAN_OPTIONS="log_path=$reports/report:print_stacktrace=1:halt_on_error=1"
status=0
bash scripts/test-services.sh ctest --test-dir build-sanitize --output-on-failure -j "$jobs" "$@" || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "test: sanitizer reports:" >&2
  for report in "$reports"/report*; do
    echo "== $(basename "$report")" >&2
    cat "$report" >&2
  done
  status=1
fi
exit $status
