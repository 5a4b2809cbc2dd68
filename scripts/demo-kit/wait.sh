# Sourced by scripts/demo: reads a value that a process started in the background writes into a file once it is
# ready (the server its port, Xvfb its display number).
#
# wait_for_value FILE SED_SCRIPT TRIES
#   Prints what `sed -n SED_SCRIPT` finds in FILE once it finds something, trying every tenth of a second at most
#   TRIES times; status 1 when it never does. A file that is not there yet, or whose last line is still being
#   written, counts as holding nothing yet.
wait_for_value() {
    local file=$1 script=$2 tries=$3 value="" i
    for ((i = 0; i < tries; i++)); do
        # Only whole lines: the writer may be half-way through one.
        if [ -s "$file" ] && [ -z "$(tail -c 1 "$file" 2>/dev/null)" ]; then
            value=$(sed -n "$script" "$file" 2>/dev/null | head -n 1) || value=""
            if [ -n "$value" ]; then
                printf '%s\n' "$value"
                return 0
            fi
        fi
        sleep 0.1
    done
    return 1
}
