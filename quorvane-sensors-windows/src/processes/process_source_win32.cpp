#include "handles/handle_traits_win32.hpp"
#include "processes/process_names.hpp"
#include "processes/process_sampler.hpp"
#include "text/unicode.hpp"
#include "text/wide_text.hpp"

#include <windows.h>

#include <psapi.h>

#include <cstring>

namespace quorvane {

namespace {

// The extended counters add PrivateUsage to the 72 bytes of the plain ones; the same call fills
// them when given their size.
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);

constexpr DWORD image_path_units = 260;

std::uint64_t filetime_count(const FILETIME &time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

} // namespace

std::vector<ProcessEntry> enumerate_processes() {
    const std::vector<std::uint32_t> ids =
        enumerate_growing([](std::span<std::uint32_t> buffer) -> std::optional<std::size_t> {
            static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
            DWORD returned = 0;
            if (!K32EnumProcesses(reinterpret_cast<DWORD *>(buffer.data()),
                                  static_cast<DWORD>(buffer.size_bytes()), &returned)) {
                return std::nullopt;
            }
            return returned;
        });
    // Windows gives no mark with the ids: the creation time tells a reused id.
    std::vector<ProcessEntry> entries;
    entries.reserve(ids.size());
    for (const std::uint32_t id : ids)
        entries.push_back({id, 0});
    return entries;
}

namespace {

UniqueKernelHandle open_process(std::uint32_t pid) {
    return UniqueKernelHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

} // namespace

std::optional<ProcessImage> identify_process(std::uint32_t pid) {
    const UniqueKernelHandle process = open_process(pid);
    if (!process)
        return std::nullopt;

    // A path of 260 units or more does not fit with its terminator: the query fails.
    wchar_t image[image_path_units] = {};
    DWORD length = image_path_units;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &length) || length == 0) {
        return std::nullopt;
    }
    ProcessImage identified;
    identified.path =
        text::decode_utf16_lossy(std::u16string_view(reinterpret_cast<const char16_t *>(image), length));
    auto name = process_name_from_path(identified.path);
    if (!name)
        return std::nullopt;
    identified.name = std::move(*name);
    return identified;
}

std::optional<ProcessFigures> measure_process(std::uint32_t pid) {
    const UniqueKernelHandle process = open_process(pid);
    if (!process)
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!K32GetProcessMemoryInfo(
            process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory)) {
        return std::nullopt;
    }
    // The working set counts every shared page in full in every process that maps it; the
    // private bytes are this process's alone. A system that fills only the plain counters says so
    // in cb (Wine does); their commit charge is the same figure.
    const SIZE_T private_bytes =
        memory.cb >= sizeof memory ? memory.PrivateUsage : memory.PagefileUsage;
    return ProcessFigures{filetime_count(created),
                          {},
                          filetime_count(kernel) + filetime_count(user),
                          memory.WorkingSetSize,
                          private_bytes};
}

// Every process that OpenProcess refuses may be another one on the next sample.
bool is_kernel_thread(std::uint32_t) { return false; }

// The private bytes come with every process's figures: nothing is read apart.
std::optional<std::uint64_t> proportional_memory(std::uint32_t) { return std::nullopt; }

std::optional<std::string> file_description(const std::string &path) {
    const std::wstring file = widen_utf8(path);
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> block(size, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return std::nullopt;

    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        value == nullptr || length < 4) {
        return std::nullopt;
    }
    // Only the first translation counts.
    WORD translation[2];
    std::memcpy(translation, value, sizeof translation);

    const std::wstring sub_block =
        widen_utf8(description_sub_block(translation[0], translation[1]));
    value = nullptr;
    length = 0;
    if (!VerQueryValueW(block.data(), sub_block.c_str(), &value, &length) || value == nullptr ||
        length == 0) {
        return std::nullopt;
    }
    // Never read past the block, whatever length the resource claims.
    const auto *units = static_cast<const unsigned char *>(value);
    const unsigned char *end = block.data() + block.size();
    if (units < block.data() || units >= end)
        return std::nullopt;
    const std::size_t available = static_cast<std::size_t>(end - units) / sizeof(char16_t);
    std::u16string text(std::min<std::size_t>(length, available), u'\0');
    std::memcpy(text.data(), units, text.size() * sizeof(char16_t));
    return clean_description(text);
}

} // namespace quorvane
