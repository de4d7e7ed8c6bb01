# Sourced by the run command and by the test command's run-build stage: the one Release build of
# the programs that the run command starts, so that the test command builds exactly what a user
# gets.

# configure_program BUILD [CMAKE_OPTION...]
configure_program() {
    local build=$1
    shift
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
}

# build_program BUILD JOBS: builds quorvane-app, and quorvane-service where the tree has it, and
# copies them into BUILD/bin: the application looks for the helper in its own folder.
build_program() {
    local build=$1 jobs=$2 targets=(quorvane-app)
    if cmake --build "$build" --target help | grep -q '^quorvane-service:'; then
        targets+=(quorvane-service)
    fi
    cmake --build "$build" -j "$jobs" --target "${targets[@]}" || return
    mkdir -p "$build/bin" &&
        cp -f "$build/quorvane-app/quorvane-app" "$build/bin/" || return
    if [ -x "$build/quorvane-service/quorvane-service" ]; then
        cp -f "$build/quorvane-service/quorvane-service" "$build/bin/"
    fi
}
