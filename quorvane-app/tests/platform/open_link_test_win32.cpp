#include <gtest/gtest.h>

#include "platform/open_link_win32.hpp"

namespace quorvane {
namespace {

// By its full path, so that no "explorer" in the current folder or on the path is started.
TEST(ExplorerStart, NamesExplorerInTheWindowsFolderAndQuotesTheLink) {
    struct Case {
        const wchar_t *folder;
        const char *link;
        const wchar_t *program;
        const wchar_t *command_line;
    };
    const Case cases[] = {
        {L"C:\\Windows", "https://repo.example/q", L"C:\\Windows\\explorer.exe",
         L"\"C:\\Windows\\explorer.exe\" \"https://repo.example/q\""},
        {L"D:\\Win\\", "mailto:a@b.example", L"D:\\Win\\explorer.exe",
         L"\"D:\\Win\\explorer.exe\" \"mailto:a@b.example\""},
    };
    for (const Case &c : cases) {
        const ExplorerStart start = explorer_start(c.folder, c.link);
        EXPECT_EQ(start.program, c.program);
        EXPECT_EQ(start.command_line, c.command_line);
    }
}

} // namespace
} // namespace quorvane
