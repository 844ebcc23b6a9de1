#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server in a data folder of its own
# (default ./data): the program is copied there, as it keeps its books beside itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
data="${1:-$(pwd)/data}"
mkdir -p "$data"
cp build/qirnsrv "$data/qirnsrv"
cd "$data"
exec ./qirnsrv
