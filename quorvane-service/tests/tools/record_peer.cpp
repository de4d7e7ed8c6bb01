// Reads the shared record from another process while the test publishes into it.
// Usage: record_peer NAME ROUNDS. Exit codes: 0 every accepted copy was whole and at least one
// was accepted, 2 the section did not open, 3 a torn copy was accepted, 4 nothing accepted,
// 5 bad arguments.

#include "shared/shared_section.hpp"
#include "stress_record.hpp"

#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3)
        return 5;
    const long rounds = std::strtol(argv[2], nullptr, 10);
    auto view = quorvane::open_shared_record(argv[1]);
    if (!view)
        return 2;
    long accepted = 0;
    for (long round = 0; round < rounds; ++round) {
        const quorvane::HelperReading reading = quorvane::read_shared_record(*view);
        if (!reading)
            continue;
        if (!quorvane::testing::is_whole_publication(*reading))
            return 3;
        ++accepted;
    }
    return accepted > 0 ? 0 : 4;
}
