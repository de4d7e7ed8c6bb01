// memory_sharers CHILDREN MEBIBYTES: writes a private anonymous mapping of MEBIBYTES once, then
// forks CHILDREN processes that keep its pages shared with it. Writes each child's id on a line
// of its own and then "ready", and waits to be killed; it and its children end with the program
// that started it, and form one process group that can be killed at once.

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void wait_for_the_end(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0); // it ended before the request took effect
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    const long children = std::strtol(argv[1], nullptr, 10);
    const long mebibytes = std::strtol(argv[2], nullptr, 10);
    constexpr long most_children = 4096;
    constexpr long most_mebibytes = 4096;
    if (children < 0 || children > most_children || mebibytes <= 0 || mebibytes > most_mebibytes)
        return 2;
    const pid_t starter = getppid();
    setpgid(0, 0);
    const auto bytes = static_cast<std::size_t>(mebibytes) * 1024 * 1024;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 1;
    std::memset(memory, 0x5a, bytes);
    const pid_t self = getpid();
    for (long i = 0; i < children; ++i) {
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0)
            wait_for_the_end(self);
        std::printf("%d\n", static_cast<int>(child));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    wait_for_the_end(starter);
}
