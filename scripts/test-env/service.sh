# Sourced by the scripts that run one command against a private service: stopping the service, and
# running the command so that signals reach it and its status becomes the script's.

# stop_service <pid>: asks the process to end, gives it five seconds, then kills it.
stop_service() {
    local pid=$1
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then return 0; fi
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# A signal goes on to the command, and the script ends with the command; before it runs, it ends at once.
command_pid=""
on_signal() {
    if [ -n "$command_pid" ]; then kill -"$1" "$command_pid" 2>/dev/null || true; else exit "$2"; fi
}
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

# run_command <command> [arguments...]: runs it with the script's input and exits with its status.
run_command() {
    # In the background so that signals reach the traps at once.
    "$@" <&0 &
    command_pid=$!
    local status
    while :; do
        status=0
        wait "$command_pid" || status=$?
        # A trapped signal interrupts the wait while the command is still running.
        kill -0 "$command_pid" 2>/dev/null || break
    done
    exit "$status"
}
