# Sourced by the test command: a Wine session for the prefix that WINEPREFIX names, booted once
# and ready for the tests.
#
# The session's first program boots the prefix (creating it when it is new) and starts its
# service manager. Anything that boots it a second time, such as "wineboot --init" as that first
# program, starts a second services.exe in the same prefix, and the two answer the service calls
# in turn: a service registered through one is unknown (1060) to the other. So the first program
# here is a plain command, and the tests start once the service manager answers.
#
# A new prefix is booted in a session of its own first: the service manager of the session that
# creates the prefix keeps the environment of that moment for every service it starts, without
# ProgramFiles, PATH or TEMP. Every wait is bounded.

wine_boot_limit=300
wine_services_polls=60

# Starts the wineserver and boots the prefix; returns once wineboot has finished.
boot_wine_prefix() {
    wineserver -p >/dev/null 2>&1 || { echo "wineserver did not start"; return 1; }
    timeout "$wine_boot_limit" /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null ||
        { echo "the Wine prefix did not boot"; return 1; }
}

# A session whose service manager answers; fails with one line saying what did not come up.
start_wine_session() {
    mkdir -p "$WINEPREFIX"
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
        boot_wine_prefix || return 1
        wineserver -k >/dev/null 2>&1
        timeout "$wine_boot_limit" wineserver -w >/dev/null 2>&1
    fi
    boot_wine_prefix || return 1
    local poll
    for ((poll = 0; poll < wine_services_polls; poll++)); do
        if timeout 30 /usr/lib/wine/wine64 sc query PlugPlay 2>/dev/null </dev/null |
            grep -q RUNNING; then
            return 0
        fi
        sleep 1
    done
    echo "Wine's service manager did not answer"
    return 1
}
