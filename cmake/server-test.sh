#!/usr/bin/env bash
# Runs a test program with its test databases on the loopback server of scripts/server.sh: the
# server's variables (address, database folder, user, password file) go into the environment.
# Exits with 77 (ctest's "skipped") when that server is not running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! settings=$("$root/scripts/server.sh" env 2>/dev/null); then
  echo "Сервер баз данных не запущен (scripts/server.sh start): тесты на сервере пропущены."
  exit 77
fi
while IFS= read -r line; do
  [[ -n "$line" ]] && export "${line?}"
done <<<"$settings"
exec "$@"
