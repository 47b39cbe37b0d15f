#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   pg-cluster.sh start DIR [PORT]  makes a new cluster in DIR (a test cluster left there before
#                                   is stopped and removed first) that listens on a Unix socket
#                                   in DIR only, no TCP, and lets every local user of the
#                                   machine's own account in without a password. A watcher stops
#                                   it when the process that started it (ctest) ends, however
#                                   that ends.
#   pg-cluster.sh start-pair DIR    the same as a primary in DIR/primary (port 5432) with a
#                                   streaming, synchronous standby in DIR/standby (port 5433),
#                                   made by pg_basebackup -R; a commit returns once the standby
#                                   has it. Multi-host URI: postgresql:///DB?host=DIR/primary,
#                                   DIR/standby&port=5432,5433&target_session_attrs=read-write
#   pg-cluster.sh promote DIR       stops the pair's primary at once, as a crash would, and
#                                   promotes its standby.
#   pg-cluster.sh stop DIR          stops it (or the pair) and removes DIR.
# The server refuses to run as root: then it runs as the postgres system user, and the
# superuser role is named after the user who started it, so that the tests connect as
# themselves.
set -euo pipefail

command=${1:-}
dir=${2:-}
port=${3:-5432}
marker=.apteka-test-cluster

usage() {
    echo "usage: pg-cluster.sh start DIR [PORT] | start-pair DIR | promote DIR | stop DIR" >&2
    exit 2
}
[ -n "$command" ] && [ -n "$dir" ] || usage

# The newest server installed (Debian keeps each major version apart), else one on PATH.
server_bin() {
    local initdb
    initdb=$(ls -d /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1)
    [ -n "$initdb" ] || initdb=$(command -v initdb || true)
    if [ -z "$initdb" ]; then
        echo "pg-cluster.sh: no PostgreSQL server installed (initdb not found)" >&2
        exit 1
    fi
    dirname "$initdb"
}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    if [ -e "$1/postmaster.pid" ]; then
        as_owner "$(server_bin)/pg_ctl" -D "$1" -m fast -w stop >/dev/null 2>&1 ||
            as_owner "$(server_bin)/pg_ctl" -D "$1" -m immediate -w stop >/dev/null 2>&1 ||
            true
    fi
}

stop_cluster() {
    [ -e "$dir" ] || return 0
    if [ ! -e "$dir/$marker" ]; then
        echo "pg-cluster.sh: $dir is not a test cluster; left alone" >&2
        exit 1
    fi
    for data in "$dir/data" "$dir/primary/data" "$dir/standby/data"; do
        stop_server "$data"
    done
    rm -rf "$dir"
}

# A server's settings: its socket in `socket` only, no TCP.
configure() {
    local data=$1 socket=$2 server_port=$3
    cat >>"$data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$socket'
port = $server_port
max_connections = 300
CONF
}

start_server() {
    local data=$1 log=$2
    if ! as_owner "$(server_bin)/pg_ctl" -D "$data" -l "$log" -w -t 60 start >/dev/null; then
        cat "$log" >&2
        exit 1
    fi
}

new_cluster_dir() {
    mkdir -m 700 "$1"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$1"
    fi
}

init_cluster() {
    if ! as_owner "$(server_bin)/initdb" -D "$1/data" -U "$(id -un)" --auth=trust -E UTF8 \
        --locale=C >"$1/initdb.log" 2>&1; then
        cat "$1/initdb.log" >&2
        exit 1
    fi
}

# Stops the cluster when the process that started it ends, however that ends; not one that a
# later start has made in the same place meanwhile (the marker holds who started it).
watch_starter() {
    local watched=$PPID
    local owner
    owner=$(cat "$dir/$marker")
    setsid bash -c "owned() { [ \"\$(cat '$dir/$marker' 2>/dev/null)\" = '$owner' ]; }
                    while kill -0 $watched 2>/dev/null && owned; do sleep 1; done
                    owned && exec bash '$0' stop '$dir'" </dev/null >/dev/null 2>&1 &
}

# The marker of a new cluster: which start made it.
mark() {
    echo "$$ $(date +%s%N)" >"$dir/$marker"
}

case "$command" in
start)
    stop_cluster
    new_cluster_dir "$dir"
    mark
    init_cluster "$dir"
    configure "$dir/data" "$dir" "$port"
    # Nothing here has to survive a crash: no syncing.
    cat >>"$dir/data/postgresql.conf" <<CONF
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    start_server "$dir/data" "$dir/server.log"
    watch_starter
    echo "test cluster: postgresql:///postgres?host=$dir&port=$port"
    ;;
start-pair)
    stop_cluster
    new_cluster_dir "$dir"
    mark
    new_cluster_dir "$dir/primary"
    new_cluster_dir "$dir/standby"
    init_cluster "$dir/primary"
    configure "$dir/primary/data" "$dir/primary" 5432
    # A commit is reported once the standby has it, so that a promoted standby holds every
    # commit a program was told of.
    cat >>"$dir/primary/data/postgresql.conf" <<CONF
synchronous_standby_names = '*'
synchronous_commit = on
wal_level = replica
CONF
    start_server "$dir/primary/data" "$dir/primary/server.log"
    if ! as_owner "$(server_bin)/pg_basebackup" -h "$dir/primary" -p 5432 -U "$(id -un)" \
        -D "$dir/standby/data" -R -X stream >"$dir/standby/basebackup.log" 2>&1; then
        cat "$dir/standby/basebackup.log" >&2
        exit 1
    fi
    configure "$dir/standby/data" "$dir/standby" 5433
    # Promoted, it stands alone: no standby to wait for.
    echo "synchronous_standby_names = ''" >>"$dir/standby/data/postgresql.conf"
    start_server "$dir/standby/data" "$dir/standby/server.log"
    watch_starter
    echo "test pair: postgresql:///postgres?host=$dir/primary,$dir/standby&port=5432,5433&target_session_attrs=read-write"
    ;;
promote)
    [ -e "$dir/$marker" ] || usage
    as_owner "$(server_bin)/pg_ctl" -D "$dir/primary/data" -m immediate -w stop >/dev/null
    as_owner "$(server_bin)/pg_ctl" -D "$dir/standby/data" -w -t 60 promote >/dev/null
    ;;
stop)
    stop_cluster
    ;;
*)
    usage
    ;;
esac
