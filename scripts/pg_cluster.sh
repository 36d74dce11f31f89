#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback, for the server suites and the load test.
#   bash scripts/pg_cluster.sh run -- <command...>   start one, run the command with
#                                                     MERGESHIRE_TEST_PG_URL set, stop it and delete
#                                                     it however the command ends; exits with its code
#   bash scripts/pg_cluster.sh start <folder>        start one in a new folder, print its URL
#   bash scripts/pg_cluster.sh stop <folder>         stop it and delete the folder
# The cluster lives in a temporary folder, listens on a free port of 127.0.0.1 only, trusts local
# connections (nothing else can reach it) and runs without fsync: it is gone at the end anyway.
# The server refuses to run as root, so as root it runs as the 'postgres' system user (made when
# missing).
set -euo pipefail

find_bin() {
  local name="$1" found
  found="$(command -v "$name" 2>/dev/null || true)"
  if [ -z "$found" ]; then
    found="$(ls -d /usr/lib/postgresql/*/bin/"$name" 2>/dev/null | sort -V | tail -n 1 || true)"
  fi
  if [ -z "$found" ]; then
    echo "pg_cluster.sh: $name not found (bash scripts/install-deps.sh installs postgresql)" >&2
    exit 1
  fi
  echo "$found"
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_cluster() {
  local dir="$1"
  local initdb pg_ctl
  initdb="$(find_bin initdb)"
  pg_ctl="$(find_bin pg_ctl)"
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin postgres
  fi
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
  chmod 700 "$dir"
  as_owner "$initdb" -D "$dir/data" -U mergeshire -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }
  local port attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    port_free "$port" || continue
    if as_owner "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=400 \
          -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null; then
      echo "postgresql://mergeshire@127.0.0.1:$port/postgres" >"$dir/url"
      echo "$port" >"$dir/port"
      cat "$dir/url"
      return 0
    fi
  done
  echo "pg_cluster.sh: the cluster did not start; its log:" >&2
  cat "$dir/server.log" >&2 || true
  return 1
}

stop_cluster() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$(find_bin pg_ctl)" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    [ $# -eq 2 ] || { echo "usage: pg_cluster.sh start <folder>" >&2; exit 2; }
    [ ! -e "$2" ] || { echo "pg_cluster.sh: $2 exists already" >&2; exit 2; }
    start_cluster "$2" || { stop_cluster "$2"; exit 1; }
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: pg_cluster.sh stop <folder>" >&2; exit 2; }
    stop_cluster "$2"
    ;;
  run)
    shift
    [ "${1:-}" = "--" ] && shift
    [ $# -ge 1 ] || { echo "usage: pg_cluster.sh run -- <command...>" >&2; exit 2; }
    dir="$(mktemp -d "${TMPDIR:-/tmp}/mergeshire-pg.XXXXXX")"
    rmdir "$dir"
    trap 'stop_cluster "$dir"' EXIT
    trap 'exit 130' INT TERM
    url="$(start_cluster "$dir")" || exit 1
    echo "pg_cluster.sh: PostgreSQL for this run at ${url}" >&2
    status=0
    MERGESHIRE_TEST_PG_URL="$url" "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: pg_cluster.sh run -- <command...> | start <folder> | stop <folder>" >&2
    exit 2
    ;;
esac
