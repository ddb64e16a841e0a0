#!/usr/bin/env bash
# Installs what is missing, builds the library and the nexa-cim tool, and
# lists the Fibre Channel adapters of the built-in demo host.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nexa-cim nexa_providers
./build/default/bin/nexa-cim ei NEXA_FCAdapter "$@"
