#!/usr/bin/env bash
# Pictures of Tellwick's windows in each state, for a reviewer: setup window, status popup, main
# window idle / recording / with a result, floating waveform, About and batch windows, every settings
# tab and sheet. Runs the application shell's screenshot tour (scripted speech services, a temporary
# data folder) inside the test services and writes one PNG per state to build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${TELLWICK_TEST_SERVICES:-}" != 1 ]; then
  [ -e /proc/self/fd/0 ] || exec </dev/null
  bash scripts/install-deps.sh --with-test-services
  bash scripts/build.sh --target screenshot_tour
  exec bash scripts/test-services.sh bash "$0"
fi

out=build/screenshots
rm -rf "$out"
mkdir -p "$out"
data=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-shots.XXXXXX")
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data

coproc TOUR { exec ./build/tests/screenshot_tour; }
while IFS=' ' read -r word name window <&"${TOUR[0]}"; do
  case $word in
    shot)
      # the screen's pixels where the window is: what the user sees, windows above it included
      # (a capture of the window alone shows an area another window covers as black)
      geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
        /Width:/{w=$2} /Height:/{h=$2} END{printf "%dx%d+%d+%d", w, h, x, y}')
      import -window root -crop "$geometry" +repage "$out/$name.png"
      echo "screenshots: $out/$name.png" >&2
      echo next >&"${TOUR[1]}" ;;
    done) break ;;
  esac
done
wait "$TOUR_PID"
