#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   pg-cluster.sh start DIR [PORT]  makes a new cluster in DIR (a test cluster left there before
#                                   is stopped and removed first) that listens on a Unix socket
#                                   in DIR only, no TCP, and lets every local user of the
#                                   machine's own account in without a password. A watcher stops
#                                   it when the process that started it (ctest) ends, however
#                                   that ends.
#   pg-cluster.sh stop DIR          stops it and removes DIR.
# The server refuses to run as root: then it runs as the postgres system user, and the
# superuser role is named after the user who started it, so that the tests connect as
# themselves.
set -euo pipefail

command=${1:-}
dir=${2:-}
port=${3:-5432}
marker=.apteka-test-cluster

usage() {
    echo "usage: pg-cluster.sh start DIR [PORT] | stop DIR" >&2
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

stop_cluster() {
    [ -e "$dir" ] || return 0
    if [ ! -e "$dir/$marker" ]; then
        echo "pg-cluster.sh: $dir is not a test cluster; left alone" >&2
        exit 1
    fi
    if [ -e "$dir/data/postmaster.pid" ]; then
        as_owner "$(server_bin)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 ||
            as_owner "$(server_bin)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 ||
            true
    fi
    rm -rf "$dir"
}

case "$command" in
start)
    bin=$(server_bin)
    stop_cluster
    mkdir -m 700 "$dir"
    touch "$dir/$marker"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir"
    fi
    if ! as_owner "$bin/initdb" -D "$dir/data" -U "$(id -un)" --auth=trust -E UTF8 --locale=C \
        >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        exit 1
    fi
    # Nothing here has to survive a crash: no syncing.
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
port = $port
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
        cat "$dir/server.log" >&2
        exit 1
    fi
    watched=$PPID
    setsid bash -c "while kill -0 $watched 2>/dev/null && [ -e '$dir/$marker' ]; do sleep 1; done
                    exec bash '$0' stop '$dir'" </dev/null >/dev/null 2>&1 &
    echo "test cluster: postgresql:///postgres?host=$dir&port=$port"
    ;;
stop)
    stop_cluster
    ;;
*)
    usage
    ;;
esac
