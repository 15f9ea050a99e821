#!/usr/bin/env bash
# Starts or stops a private MariaDB server for the test suites.
#
#   mariadb_fixture.sh start DIR   fresh data folder in DIR, server on a free loopback port,
#                                  a user with a random password; writes DIR/connection.env
#   mariadb_fixture.sh stop DIR    stops the server started in DIR and removes its data
#
# CORVALIN_MARIADB_SERVER_OPTIONS, when set, adds server options to the start (blank
# separated), for a test that needs a server set otherwise ("--innodb-default-row-format=compact").
#
# The server runs as the calling user with its own socket, pid file and data folder, reads
# no option files and needs no system service.
#
# CORVALIN_MARIADB_IN_MEMORY=1 (the test suites set it) puts the data folder (DIR/data) in
# memory (/dev/shm) where the machine has room there: on a disk shared with a build, every
# table a test makes waits on the disk, and a suite ran many times slower. Benchmarks leave
# it unset, so a server's figures are those of data on disk. Start always stops an earlier server left in
# DIR (an interrupted run), and a failed start stops what it started.
set -euo pipefail

action="${1:-}"
dir="${2:-}"
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
data="$dir/data"
pidfile="$dir/mariadbd.pid"
socket="$dir/mariadbd.sock"
errlog="$dir/mariadbd.err"
envfile="$dir/connection.env"

find_program() { # name...: first one found on PATH or in the server folders
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    for d in /usr/sbin /usr/local/sbin /usr/libexec; do
      if [ -x "$d/$name" ]; then echo "$d/$name"; return 0; fi
    done
  done
  return 1
}

server_pid() {
  [ -s "$pidfile" ] || return 1
  local pid; pid="$(cat "$pidfile")"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

stop_server() {
  local pid
  if pid="$(server_pid)"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
    fi
  fi
  rm -f "$pidfile" "$envfile" "$socket"
  # DIR/data may be a link to the server's folder in memory: that goes too.
  if [ -L "$data" ]; then
    local target; target="$(readlink "$data")"
    case "$target" in /dev/shm/corvalin-mariadb.*) rm -rf "$target" ;; esac
    rm -f "$data"
  fi
  rm -rf "$data" "$dir/tmp"
}

# Free space of /dev/shm in MiB, or nothing when it cannot be written.
memory_room() {
  [ -d /dev/shm ] && [ -w /dev/shm ] || return 1
  df -Pm /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }'
}

fail() {
  echo "mariadb fixture: $*" >&2
  if [ -s "$errlog" ]; then
    echo "--- server log (last lines) ---" >&2
    tail -n 30 "$errlog" >&2 || true
  fi
  stop_server
  exit 1
}

port_in_use() { # port: something already answers on 127.0.0.1:port
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_server() {
  local mariadbd install_db client
  mariadbd="$(find_program mariadbd mysqld)" || fail "mariadbd not found (run scripts/setup)"
  install_db="$(find_program mariadb-install-db mysql_install_db)" ||
    fail "mariadb-install-db not found (run scripts/setup)"
  client="$(find_program mariadb mysql)" || fail "the mariadb client not found (run scripts/setup)"

  stop_server
  rm -f "$errlog"
  # In memory when asked and 2 GiB are spare there, else on disk beside the rest. Memory
  # takes no direct I/O.
  local room flush="O_DIRECT"
  room="$(memory_room || true)"
  if [ "${CORVALIN_MARIADB_IN_MEMORY:-0}" = 1 ] && [ -n "$room" ] && [ "$room" -ge 2048 ]; then
    local mem
    mem="$(mktemp -d /dev/shm/corvalin-mariadb.XXXXXX)"
    ln -s "$mem" "$data"
    flush="fsync"
  fi
  mkdir -p "$data/"

  # The server's temporary tables and files live in its own folder, from the installation
  # on: a shared /tmp can be swept (or crowded) by other programs while a statement still
  # uses them.
  local tmpdir="$dir/tmp"
  rm -rf "$tmpdir"
  mkdir -p "$tmpdir"

  local user; user="$(id -un)"
  TMPDIR="$tmpdir" "$install_db" --no-defaults --datadir="$(readlink -f "$data")" --user="$user" \
    --tmpdir="$tmpdir" --auth-root-authentication-method=normal --skip-test-db \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; fail "mariadb-install-db failed"; }

  # A random port; when it turns out to be taken the server refuses to start and the next
  # candidate is tried, so two suites starting at once cannot end up on one port.
  local port="" attempt pid started
  local -a extra=()
  read -r -a extra <<<"${CORVALIN_MARIADB_SERVER_OPTIONS:-}"
  for attempt in $(seq 1 20); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    port_in_use "$port" && continue
    : >"$errlog"
    setsid "$mariadbd" --no-defaults --user="$user" \
      --datadir="$(readlink -f "$data")" --tmpdir="$tmpdir" --socket="$socket" --pid-file="$pidfile" \
      --log-error="$errlog" \
      --bind-address=127.0.0.1 --port="$port" --skip-name-resolve \
      --innodb-buffer-pool-size=16M --innodb-log-file-size=8M --innodb-log-buffer-size=1M \
      --innodb-flush-log-at-trx-commit=2 --innodb-flush-method="$flush" \
      --skip-log-bin --performance-schema=OFF \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --max-connections=200 "${extra[@]}" </dev/null >/dev/null 2>&1 &
    pid=$!
    started=""
    for _ in $(seq 1 300); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if "$client" --no-defaults --socket="$socket" -uroot -e "SELECT 1" >/dev/null 2>&1; then
        started=yes
        break
      fi
      sleep 0.1
    done
    if [ -n "$started" ]; then
      echo "$pid" >"$pidfile"
      break
    fi
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      fail "the server did not answer within 30 seconds"
    fi
    if ! grep -q -i "address already in use\|Can't start server" "$errlog"; then
      fail "the server stopped during start-up"
    fi
    port=""
  done
  [ -n "$port" ] || fail "no free port found"

  local password
  password="t$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  "$client" --no-defaults --socket="$socket" -uroot <<SQL || fail "could not create the test user"
CREATE USER 'corvalin'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'corvalin'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'corvalin'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'corvalin'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL

  local tmp="$envfile.tmp"
  {
    echo "host=127.0.0.1"
    echo "port=$port"
    echo "user=corvalin"
    echo "password=$password"
    echo "socket=$socket"
  } >"$tmp"
  chmod 600 "$tmp"
  mv "$tmp" "$envfile"
  echo "mariadb fixture: server on 127.0.0.1:$port (pid $(cat "$pidfile"))"
}

case "$action" in
  start) start_server ;;
  stop) stop_server; echo "mariadb fixture: stopped" ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
