#!/usr/bin/env bash
# Installs what is missing, builds the server program (only it: no tests, no benchmarks),
# and starts it in a data folder of its own (default ./data): the program is copied there,
# as it keeps its books beside itself. Further arguments go to the server (e.g. --ports
# 8080,8008,8009,8010; a port 0 takes a free one, and the ports as bound are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh qirnsrv
data="${1:-$(pwd)/data}"
shift || true
mkdir -p "$data"
# install writes a new file and renames it over the old one, so a copy that is running
# (or holds the single-instance lock) is left alone and the new one exits quietly.
install -m 0755 build/qirnsrv "$data/qirnsrv"
exec "$data/qirnsrv" --data "$data" "$@"
