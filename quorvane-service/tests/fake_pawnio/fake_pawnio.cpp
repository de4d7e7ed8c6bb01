// A stand-in for the driver framework's user-mode library, for tests. It exports the four
// functions and answers the module functions from a register table in the file "registers.txt"
// beside the library (read at every pawnio_open). Each call is appended as a line to the file
// "calls.log" beside it, and so is the library's unloading. The files are found from the
// library's own place: the helper's modes run with an environment of their own, not the test's.
//
// Table lines (numbers in C notation; '#' starts a comment):
//   open HRESULT             what pawnio_open answers (default 0)
//   msr REG VALUE [CPU]      ioctl_read_msr; with CPU only on that logical processor
//   msr-empty REG            ioctl_read_msr succeeds with no output
//   smn ADDR VALUE           ioctl_read_smn
//   smn-empty ADDR           ioctl_read_smn succeeds with no output
//   energy START STEP        the energy counter: START, then STEP more at every read
//   pm-version VALUE         what ioctl_resolve_pm_table answers
//   pm-f32 ENTRY VALUE       a float entry of the power-management table
//   pm-words COUNT           words that ioctl_read_pm_table returns (default: the capacity)
//   overflow FUNCTION        FUNCTION reports one output more than the capacity
//   fail FUNCTION            FUNCTION fails
//   log-environment          pawnio_open also logs the process environment it runs in (Linux)
// A register or address that is not in the table fails.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr std::int32_t e_fail = static_cast<std::int32_t>(0x80004005U);
constexpr std::int32_t e_invalid_arg = static_cast<std::int32_t>(0x80070057U);
constexpr std::int32_t e_not_supported = static_cast<std::int32_t>(0x80070032U);
constexpr std::uint64_t energy_register = 0xC001029B;
constexpr int any_cpu = -1;

struct Table {
    std::int32_t open_result = 0;
    std::map<std::pair<std::uint64_t, int>, std::uint64_t> msr;
    std::set<std::uint64_t> msr_empty;
    std::map<std::uint64_t, std::uint64_t> smn;
    std::set<std::uint64_t> smn_empty;
    bool has_energy = false;
    std::uint64_t energy_start = 0;
    std::uint64_t energy_step = 0;
    std::uint64_t pm_version = 0;
    std::map<std::size_t, float> pm_entries;
    long pm_words = -1;
    std::set<std::string> overflow;
    std::set<std::string> fail;
    bool log_environment = false;
};

enum class Module { None, Intel, Amd, PmTable };

struct Executor {
    Table table;
    Module module = Module::None;
    std::uint64_t energy_reads = 0;
};

// The path this library was loaded from. The helper loads it through an open descriptor
// (/proc/self/fd/N), which is closed once the load is done: so the link is read while the load
// runs, when this is first called.
std::string library_path() {
    static const int anchor = 0;
    std::string library;
#ifdef _WIN32
    HMODULE self = nullptr;
    char path[MAX_PATH];
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&anchor), &self)) {
        const DWORD length = GetModuleFileNameA(self, path, sizeof path);
        if (length > 0 && length < sizeof path) {
            library.assign(path, length);
        }
    }
#else
    Dl_info info{};
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
        library = info.dli_fname;
        char resolved[PATH_MAX];
        if (realpath(library.c_str(), resolved) != nullptr) {
            library = resolved;
        }
    }
#endif
    return library;
}
const std::string loaded_from = library_path();

// The file of the given name in the folder that holds this library.
std::string beside_library(const char *name) {
    const std::size_t slash = loaded_from.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : loaded_from.substr(0, slash + 1) + name;
}

void log_line(const std::string &line) {
    const std::string path = beside_library("calls.log");
    if (path.empty()) {
        return;
    }
    if (std::FILE *file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

struct UnloadLog {
    UnloadLog() = default;
    UnloadLog(const UnloadLog &) = delete;
    UnloadLog &operator=(const UnloadLog &) = delete;
    ~UnloadLog() { log_line("unload"); }
};
const UnloadLog unload_log;

std::uint64_t number(const std::string &text) { return std::strtoull(text.c_str(), nullptr, 0); }

[[maybe_unused]] Table read_table() {
    Table table;
    const std::string path = beside_library("registers.txt");
    std::FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return table;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line(buffer);
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        std::string a;
        std::string b;
        std::string c;
        words >> key >> a >> b >> c;
        if (key == "open") {
            table.open_result = static_cast<std::int32_t>(number(a));
        } else if (key == "msr") {
            const int cpu = c.empty() ? any_cpu : static_cast<int>(number(c));
            table.msr[{number(a), cpu}] = number(b);
        } else if (key == "msr-empty") {
            table.msr_empty.insert(number(a));
        } else if (key == "smn") {
            table.smn[number(a)] = number(b);
        } else if (key == "smn-empty") {
            table.smn_empty.insert(number(a));
        } else if (key == "energy") {
            table.has_energy = true;
            table.energy_start = number(a);
            table.energy_step = number(b);
        } else if (key == "pm-version") {
            table.pm_version = number(a);
        } else if (key == "pm-f32") {
            table.pm_entries[number(a)] = std::strtof(b.c_str(), nullptr);
        } else if (key == "pm-words") {
            table.pm_words = static_cast<long>(number(a));
        } else if (key == "overflow") {
            table.overflow.insert(a);
        } else if (key == "fail") {
            table.fail.insert(a);
        } else if (key == "log-environment") {
            table.log_environment = true;
        }
    }
    std::fclose(file);
    return table;
}

int current_cpu() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessorNumber());
#else
    return sched_getcpu();
#endif
}

bool allowed(Module module, const std::string &name) {
    switch (module) {
    case Module::Intel: return name == "ioctl_read_msr";
    case Module::Amd: return name == "ioctl_read_msr" || name == "ioctl_read_smn";
    case Module::PmTable:
        return name == "ioctl_resolve_pm_table" || name == "ioctl_update_pm_table" ||
               name == "ioctl_read_pm_table";
    case Module::None: return false;
    }
    return false;
}

// The outputs of one function; nothing for a failure.
bool answer(Executor &executor, const std::string &name, const std::uint64_t *inputs,
            std::size_t input_count, std::vector<std::uint64_t> &out) {
    const Table &table = executor.table;
    if (name == "ioctl_read_msr" && input_count == 1) {
        const std::uint64_t reg = inputs[0];
        if (reg == energy_register && table.has_energy) {
            out.push_back(table.energy_start + executor.energy_reads++ * table.energy_step);
            return true;
        }
        if (table.msr_empty.count(reg) != 0) {
            return true;
        }
        auto found = table.msr.find({reg, current_cpu()});
        if (found == table.msr.end()) {
            found = table.msr.find({reg, any_cpu});
        }
        if (found == table.msr.end()) {
            return false;
        }
        out.push_back(found->second);
        return true;
    }
    if (name == "ioctl_read_smn" && input_count == 1) {
        if (table.smn_empty.count(inputs[0]) != 0) {
            return true;
        }
        const auto found = table.smn.find(inputs[0]);
        if (found == table.smn.end()) {
            return false;
        }
        out.push_back(found->second);
        return true;
    }
    if (name == "ioctl_resolve_pm_table" && input_count == 0) {
        out = {table.pm_version, 0};
        return true;
    }
    if (name == "ioctl_update_pm_table" && input_count == 0) {
        return true;
    }
    if (name == "ioctl_read_pm_table" && input_count == 0) {
        out.assign(1024, 0);
        for (const auto &[entry, value] : table.pm_entries) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            std::uint64_t &word = out[entry / 2];
            word |= entry % 2 == 0 ? bits : static_cast<std::uint64_t>(bits) << 32U;
        }
        if (table.pm_words >= 0) {
            out.resize(static_cast<std::size_t>(table.pm_words));
        }
        return true;
    }
    return false;
}

} // namespace

FAKE_EXPORT std::int32_t pawnio_load(void *handle, const unsigned char *image, std::size_t size);
FAKE_EXPORT std::int32_t pawnio_execute(void *handle, const char *name, const std::uint64_t *inputs,
                                        std::size_t input_count, std::uint64_t *outputs,
                                        std::size_t capacity, std::size_t *written);

#ifndef FAKE_PAWNIO_NO_OPEN
FAKE_EXPORT std::int32_t pawnio_open(void **handle) {
    Table table = read_table();
    log_line("open");
#ifndef _WIN32
    if (table.log_environment) {
        std::string entries = "environment";
        for (char **entry = environ; *entry != nullptr; ++entry) {
            entries += std::string(" ") + *entry;
        }
        log_line(entries);
    }
#endif
    if (table.open_result != 0) {
        return table.open_result;
    }
#ifdef FAKE_PAWNIO_NO_CLOSE
    // Without pawnio_close nothing would free a connection: this build keeps one of its own.
    static Executor only;
    Executor *executor = &only;
    *executor = Executor{};
#else
    auto *executor = new Executor;
#endif
    executor->table = std::move(table);
    *handle = executor;
    return 0;
}
#endif

FAKE_EXPORT std::int32_t pawnio_load(void *handle, const unsigned char *image, std::size_t size) {
    auto *executor = static_cast<Executor *>(handle);
    const std::string bytes(reinterpret_cast<const char *>(image), size);
    log_line("load " + bytes);
    if (executor == nullptr) {
        return e_invalid_arg;
    }
    if (bytes == "fake-intel-module") {
        executor->module = Module::Intel;
    } else if (bytes == "fake-amd-module") {
        executor->module = Module::Amd;
    } else if (bytes == "fake-pm-table-module") {
        executor->module = Module::PmTable;
    } else {
        return e_invalid_arg;
    }
    return 0;
}

FAKE_EXPORT std::int32_t pawnio_execute(void *handle, const char *name, const std::uint64_t *inputs,
                                        std::size_t input_count, std::uint64_t *outputs,
                                        std::size_t capacity, std::size_t *written) {
    auto *executor = static_cast<Executor *>(handle);
    const std::string function(name);
    std::string line = "call " + function;
    for (std::size_t i = 0; i < input_count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, " 0x%llx", static_cast<unsigned long long>(inputs[i]));
        line += text;
    }
    log_line(line);
    if (executor == nullptr || !allowed(executor->module, function) ||
        executor->table.fail.count(function) != 0) {
        return e_not_supported;
    }
    std::vector<std::uint64_t> out;
    if (!answer(*executor, function, inputs, input_count, out)) {
        return e_fail;
    }
    if (executor->table.overflow.count(function) != 0) {
        *written = capacity + 1;
        return 0;
    }
    if (out.size() > capacity) {
        out.resize(capacity);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        outputs[i] = out[i];
    }
    *written = out.size();
    return 0;
}

#ifndef FAKE_PAWNIO_NO_CLOSE
FAKE_EXPORT std::int32_t pawnio_close(void *handle) {
    log_line("close");
    delete static_cast<Executor *>(handle);
    return 0;
}
#endif
