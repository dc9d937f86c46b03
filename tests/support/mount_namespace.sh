# shellcheck shell=bash
# For the test scripts that mount cards. Sourced before anything else the script does.

# Without root the script reports itself skipped (77); with root it runs again in a mount namespace of
# its own, so that its mounts reach neither the host nor the tests beside it, and go when it ends.
# Usage: mount_namespace_enter "what root is needed for" "$@"
mount_namespace_enter() {
    local reason=$1
    shift
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: needs root $reason" >&2
        exit 77
    fi
    if [ -z "${PELLARN_OWN_MOUNT_NAMESPACE:-}" ]; then
        command -v unshare >/dev/null 2>&1 || { echo "SKIP: unshare is not installed" >&2; exit 77; }
        PELLARN_OWN_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
    fi
}

# The cards of tests running beside this one, which the namespace's copy of the mounts holds under
# /tmp, are dropped, so that the program sees only this test's volumes.
mount_namespace_drop_inherited() {
    local point
    while read -r point; do
        umount -l "$point" 2>/dev/null || true
    done < <(awk '$5 ~ "^/tmp/" { print $5 }' /proc/self/mountinfo | sort -r)
}
