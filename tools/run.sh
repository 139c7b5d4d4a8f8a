#!/usr/bin/env bash
# Starts the tool from the repository's top folder, so that it reads
# ./params.cfg and finds ./COM<n> links there.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./build/commissioning-tool "$@"
