#!/usr/bin/env bash
# A Firebird 3 server on the loopback address for the tests and for trying quillon with many
# users on one database: scripts/server.sh start|stop|restart|status|env
#
# Everything lives in one folder (build/server of the source tree; quillon/server in the user's
# data folder when installed as share/quillon/server.sh; or QUILLON_SERVER_DIR): the server
# program taken from Debian's package without installing it (no system service is added or
# changed), its own configuration, lock folder, security database, port and databases. The SYSDBA password is made
# anew at each start and kept only in the folder's file "password" (mode 0600); it is never
# printed. "env" prints the variables that point the tests and quillon at the server.
set -euo pipefail
# Installed, or linked into a build tree, the script finds its source tree through the link.
root=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
if [[ -f "$root/CMakeLists.txt" && -f "$root/scripts/server.sh" ]]; then
  default_dir=$root/build/server
else
  # Installed: the program's folders are not the user's to write.
  default_dir=${XDG_DATA_HOME:-$HOME/.local/share}/quillon/server
fi
dir=${QUILLON_SERVER_DIR:-$default_dir}
fblib=/usr/lib/x86_64-linux-gnu/firebird/3.0
package=firebird3.0-server

say() { echo "server.sh: $*" >&2; }

running() {
  [[ -f "$dir/pid" ]] || return 1
  local pid
  pid=$(cat "$dir/pid")
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null &&
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$dir/pkg/usr/sbin/firebird" ]]
}

# The server program of Debian's package, unpacked into the folder (the package itself is not
# installed: its scripts would set up and start a system service).
unpack_server() {
  [[ -x "$dir/pkg/usr/sbin/firebird" ]] && return 0
  mkdir -p "$dir/download"
  local deb
  deb=$(ls "$dir"/download/${package}_*.deb 2>/dev/null | head -n1 || true)
  if [[ -z "$deb" ]]; then
    (cd "$dir/download" && apt-get download -q "$package" >/dev/null 2>&1) ||
      { apt-get update -qq >/dev/null 2>&1 && (cd "$dir/download" && apt-get download -q "$package" >/dev/null 2>&1); } ||
      { say "пакет $package не загружен"; return 1; }
    deb=$(ls "$dir"/download/${package}_*.deb | head -n1)
  fi
  rm -rf "$dir/pkg"
  dpkg-deb -x "$deb" "$dir/pkg"
}

free_port() {
  local port
  for port in $(seq 3051 3150); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The server's root folder: our firebird.conf, the engine's plugins and messages by link.
write_config() {
  local port=$1
  rm -rf "$dir/root"
  mkdir -p "$dir/root" "$dir/lock" "$dir/tmp" "$dir/db"
  for name in plugins UDF firebird.msg plugins.conf; do
    ln -s "$fblib/$name" "$dir/root/$name"
  done
  # The character sets' module is copied: reached through a link it is not loaded, and the
  # database charset WIN1251 would be missing.
  mkdir -p "$dir/root/intl"
  cp -L "$fblib/intl/libfbintl.so" "$fblib/intl/fbintl.conf" "$dir/root/intl/"
  cat >"$dir/root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
DatabaseAccess = Restrict $dir/db
ServerMode = Super
UdfAccess = None
ExternalFileAccess = None
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
IpcName = quillon_server_$port
TempDirectories = $dir/tmp
EOF
}

# A fresh security database holding SYSDBA with a new password (made embedded, before start).
make_security() {
  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | cut -c1-20)
  rm -f "$dir/security3.fdb" "$dir/password"
  (umask 077 && printf '%s' "$password" >"$dir/password")
  local script
  script=$(mktemp)
  (umask 077 && cat >"$script" <<EOF
create database '$dir/security3.fdb';
create user SYSDBA password '$password' using plugin Srp;
commit;
EOF
  )
  local rc=0
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" isql-fb -q -user SYSDBA -i "$script" \
    >"$dir/security.log" 2>&1 || rc=$?
  rm -f "$script"
  if ((rc)); then
    say "база безопасности не создана (см. $dir/security.log)"
    return 1
  fi
}

# Waits until the server answers on its port.
wait_ready() {
  local port=$1
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    running || return 1
    sleep 0.1
  done
  return 1
}

start() {
  if running; then
    say "сервер уже запущен на 127.0.0.1/$(cat "$dir/port")"
    return 0
  fi
  command -v isql-fb >/dev/null || { say "нет isql-fb (пакет firebird3.0-utils)"; return 1; }
  [[ -f "$fblib/plugins/libEngine12.so" ]] ||
    { say "нет ядра Firebird (пакет firebird3.0-server-core)"; return 1; }
  mkdir -p "$dir"
  chmod 700 "$dir"
  unpack_server
  local port
  port=$(free_port) || { say "нет свободного порта"; return 1; }
  write_config "$port"
  # Test databases a crashed run left behind go; databases of other names stay.
  rm -f "$dir"/db/quillon-test-*.fdb
  make_security
  echo "$port" >"$dir/port"
  (
    cd "$dir"
    FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" \
      setsid "$dir/pkg/usr/sbin/firebird" </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
  )
  if ! wait_ready "$port"; then
    say "сервер не запустился (см. $dir/server.log и $dir/root/firebird.log)"
    stop
    return 1
  fi
  say "сервер запущен на 127.0.0.1/$port, базы данных в $dir/db"
}

stop() {
  if running; then
    local pid
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    say "сервер остановлен"
  fi
  rm -f "$dir/pid"
}

status() {
  if running; then
    echo "запущен: 127.0.0.1/$(cat "$dir/port"), базы данных в $dir/db"
  else
    echo "не запущен (папка сервера: $dir)"
    return 3
  fi
}

print_env() {
  running || { say "сервер не запущен"; return 1; }
  echo "QUILLON_TEST_SERVER=127.0.0.1/$(cat "$dir/port")"
  echo "QUILLON_TEST_SERVER_FOLDER=$dir/db"
  echo "ISC_USER=SYSDBA"
  echo "QUILLON_PASSWORD_FILE=$dir/password"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) stop; start ;;
  status) status ;;
  env) print_env ;;
  *)
    echo "Использование: $0 start|stop|restart|status|env" >&2
    exit 2
    ;;
esac
