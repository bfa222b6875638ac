# Sourced by the scripts that run Windows programs: a Wine prefix of the
# project's own, quiet, and without a display.
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  echo "Preparing the Wine prefix in $WINEPREFIX ..." >&2
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi

# For a run of many Windows programs at once: the prefix's wineserver, kept
# up, and Wine's own services, started here with no pipe of a test's. Wine
# starts its services with the first program of a session, and they keep
# that program's output pipes open for as long as they run, so a test whose
# program happened to start them waits on its pipe until every other Wine
# program has ended. wine_services_stop ends the server and the services.
wine_services_start() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_services_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
