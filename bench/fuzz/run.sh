#!/usr/bin/env bash
# The longer fuzz run: both libFuzzer targets (server/fuzz/) for SECONDS each
# (default 600), WORKERS processes per target (default half the cores), in
# build-fuzz/ (or $ZOR_FUZZ_BUILD_DIR). Prints per target the inputs run and
# the crashes found; exits 1 on a crash (see server/fuzz/README.md).
#
#   bash bench/fuzz/run.sh [SECONDS] [WORKERS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
cores=$(nproc)
workers=${2:-$(( cores > 3 ? cores / 2 : 1 ))}
exec "$top/server/fuzz/run.sh" "$seconds" "$workers"
