# Sourced by the run and test commands: checks that the tools they call are there, so that a
# missing one stops them at once with one line naming it rather than midway in a build.

# True when this host can run the Windows tree's x86-64 tests under Wine.
host_runs_windows_tests() {
    [ "$(uname -m)" = x86_64 ]
}

# require_tools WHAT TOOL...: each TOOL is a command name, or an absolute path that must exist.
require_tools() {
    local what=$1 tool missing=()
    shift
    for tool in "$@"; do
        if [[ $tool == /* ]]; then
            [ -e "$tool" ] || missing+=("$tool")
        else
            command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Missing for $what: ${missing[*]} (scripts/install-deps.sh installs them on Debian 12)"
        return 1
    fi
}
