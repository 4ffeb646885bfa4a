#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: made in a temporary folder with
# initdb, listening only on a Unix socket in that folder, and removed
# again, so the tests need no running service and leave none behind.
# The server refuses to run as root, so as root it runs as the postgres
# system user.
#   test_server.sh start FOLDER   makes and starts it; prints the socket folder
#   test_server.sh standby PRIMARY FOLDER
#                                 a hot standby of the server in PRIMARY,
#                                 streaming from it, in FOLDER
#   test_server.sh stop FOLDER    stops it and removes the folder
set -euo pipefail

action=$1
folder=$2
if [ "$action" = standby ]; then
  primary=$2
  folder=$3
fi
bin=${VORTAN_PG_BIN:-}
if [ -z "$bin" ]; then
  for v in 17 16 15 14 13; do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then bin=/usr/lib/postgresql/$v/bin; break; fi
  done
fi
if [ -z "$bin" ]; then
  echo "test_server: no PostgreSQL server found (Debian package postgresql)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    # From a folder the server's user may enter.
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

# The folder made anew, for the server's user.
fresh_folder() {
  "$0" stop "$folder"
  mkdir -p "$folder"
  [ "$(id -u)" -eq 0 ] && chown postgres "$folder"
  return 0
}

# The server of $folder/data started, listening only on the socket in the
# folder, with the options given beside the common ones; prints the folder.
serve() {
  as_server "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-k $folder -c listen_addresses= -c fsync=off -c max_connections=200 $*" \
    start >/dev/null || { cat "$folder/server.log" >&2; exit 1; }
  echo "$folder"
}

case "$action" in
  start)
    # What an interrupted run left goes first.
    fresh_folder
    as_server "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1 ||
      { cat "$folder/initdb.log" >&2; exit 1; }
    # Only the socket: nothing listens on the network.  fsync is off for
    # speed; a test of a kill takes the server's own word for a commit.
    serve -c shared_buffers=32MB
    ;;
  standby)
    fresh_folder
    # A copy of the primary that follows it (-R: standby.signal and the
    # connection to the primary), as a team's standby is made.
    as_server "$bin/pg_basebackup" -h "$primary" -U postgres -D "$folder/data" -R -X stream -c fast >"$folder/basebackup.log" 2>&1 ||
      { cat "$folder/basebackup.log" >&2; exit 1; }
    serve -c hot_standby=on
    ;;
  stop)
    if [ -d "$folder/data" ]; then
      as_server "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    ;;
  *)
    echo "usage: test_server.sh start|stop FOLDER, or standby PRIMARY FOLDER" >&2
    exit 2
    ;;
esac
