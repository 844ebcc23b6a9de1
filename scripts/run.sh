#!/usr/bin/env bash
# Installs what is missing, builds the server program (only it: no tests, no benchmarks),
# and starts it in a data folder of its own (default: "data" in the repository): the program
# is copied there, as it keeps its books beside itself. Further arguments go to the server
# (e.g. --ports 8080,8008,8009,8010; a port 0 takes a free one, and the ports as bound are
# printed).
set -euo pipefail
# A data folder given relative is taken from where the script was called; none given is the
# repository's own "data".
called_from="$(pwd)"
cd "$(dirname "$0")/.."
data="${1:-$(pwd)/data}"
case "$data" in /*) ;; *) data="$called_from/$data" ;; esac
shift || true
scripts/build.sh qirnsrv
mkdir -p "$data"
# install writes a new file and renames it over the old one, so a copy that is running
# (or holds the single-instance lock) is left alone and the new one exits quietly.
install -m 0755 build/qirnsrv "$data/qirnsrv"
exec "$data/qirnsrv" --data "$data" "$@"
