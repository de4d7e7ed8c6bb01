// The resources of the built quorvane-app.exe, read back as Windows reads them.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app_process.hpp"

namespace quorvane::wine_tests {
namespace {

// Looked up by number through MAKEINTRESOURCEW, as are the types below.
constexpr WORD program_icon_group = 32512;
// The resource types by number: the SDK names them only in the narrow form without UNICODE.
constexpr WORD icon_type = 3;
constexpr WORD icon_group_type = 14;
constexpr WORD manifest_type = 24;

// Converted to wide text because every Windows call here is the W form.
std::wstring program_path() { return build_path(QUORVANE_APP_EXE).wstring(); }

// The version resource's text for key in its first language and code page.
std::wstring version_text(const std::vector<BYTE> &block, const std::wstring &key) {
    struct Translation {
        WORD language;
        WORD code_page;
    } *translations = nullptr;
    UINT size = 0;
    // size is the byte length of the array of pairs; less than one pair leaves no language to
    // read.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void **>(&translations), &size) == 0 ||
        size < sizeof(Translation)) {
        return L"(no translation)";
    }
    wchar_t path[128];
    // For example, language 0x0409 and code page 0x04b0 give \StringFileInfo\040904b0\FileVersion.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
             translations->code_page, key.c_str());
    wchar_t *text = nullptr;
    if (VerQueryValueW(block.data(), path, reinterpret_cast<void **>(&text), &size) == 0) {
        return L"(missing)";
    }
    // The code treats size as a count of characters that includes the final null and drops that
    // null; a size of 0 gives empty text.
    return std::wstring(text, size > 0 ? size - 1 : 0);
}

class ProgramResources : public ::testing::Test {
  protected:
    void SetUp() override {
        // These flags map the file only to read its resources, and none of its code runs.
        module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // A fatal failure in SetUp skips the test body, but TearDown still runs, hence its null
        // check.
        ASSERT_NE(module_, nullptr) << "the program cannot be opened for its resources";
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    // Returns a copy of the raw bytes, or empty when the resource is missing or cannot be locked.
    std::string resource(LPCWSTR name, LPCWSTR type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = LoadResource(module_, found);
        const auto *bytes = static_cast<const char *>(LockResource(loaded));
        return bytes == nullptr ? std::string()
                                : std::string(bytes, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionResourceNamesTheProductAndItsVersion) {
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource.
    const DWORD size = GetFileVersionInfoSizeW(program_path().c_str(), &ignored);
    ASSERT_GT(size, 0U) << "no version resource";
    std::vector<BYTE> block(size);
    ASSERT_NE(GetFileVersionInfoW(program_path().c_str(), 0, size, block.data()), 0);
    struct Case {
        const wchar_t *key;
        const wchar_t *value;
    };
    // Each key is checked on its own, and streaming it names the failing one.
    for (const Case c : {Case{L"FileDescription", L"Quorvane"}, Case{L"ProductName", L"Quorvane"},
                         Case{L"FileVersion", L"0.1.0"}, Case{L"ProductVersion", L"0.1.0"}}) {
        EXPECT_EQ(version_text(block, c.key), c.value) << c.key;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root path "\" yields the fixed-size block of numeric versions.
    ASSERT_NE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length), 0);
    // MAKELONG(1, 0) puts 1 in the low word and 0 in the high word: major 0, minor 1.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0)) << "0.1";
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 0) << "0.1.0";
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
}

TEST_F(ProgramResources, IconGroupHoldsSixSizesOfPngImagesAt32Bits) {
#pragma pack(push, 2)
    struct GroupHeader {
        WORD reserved;
        WORD type;
        WORD count;
    };
    struct GroupEntry {
        BYTE width;
        BYTE height;
        BYTE colours;
        BYTE reserved;
        WORD planes;
        WORD bits;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    const std::string group =
        resource(MAKEINTRESOURCEW(program_icon_group), MAKEINTRESOURCEW(icon_group_type));
    ASSERT_GE(group.size(), sizeof(GroupHeader)) << "no icon group " << program_icon_group;
    GroupHeader header;
    // Copying avoids reading structures at unaligned places in the string.
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    // For example, six entries need 6 + 6 × 14 = 90 bytes, no more and no less.
    ASSERT_EQ(group.size(), sizeof(GroupHeader) + header.count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof(GroupHeader) + i * sizeof(GroupEntry),
                    sizeof entry);
        // In an icon group a width byte of 0 stands for 256.
        const int size = entry.width == 0 ? 256 : entry.width;
        // Adds the size to every failure reported in this pass.
        SCOPED_TRACE(size);
        sizes.insert(size);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bits, 32);
        const std::string image = resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(icon_type));
        EXPECT_EQ(image.size(), entry.bytes);
        // 24 bytes cover the signature, the first chunk's length and type, and its width and
        // height.
        ASSERT_GE(image.size(), 24U);
        EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "not PNG-compressed";
        // The PNG header's own width agrees with the group's.
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(image[at]); };
        // The width is big-endian at offset 16: bytes 00 00 01 00 give 256.
        EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), size);
    }
    // A set collapses duplicate sizes, so a repeated size leaves one of the six missing.
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
}

TEST_F(ProgramResources, ManifestAsksForCommonControls6AndPerMonitorDpi) {
    // Id 1 is where Windows reads a program's own manifest.
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(manifest_type));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // Plain substring searches, so layout and attribute order do not matter, and each missing part
    // is named.
    for (const char *part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                             "PerMonitorV2", "asInvoker"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

// Without it Windows 10 and 11 run the program as written for Vista, and version checks and
// some behaviour follow that older system.
TEST_F(ProgramResources, ManifestDeclaresWindows10And11Supported) {
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(manifest_type));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    EXPECT_NE(manifest.find("urn:schemas-microsoft-com:compatibility.v1"), std::string::npos);
    // The entry must appear exactly as written, self-closed with this spacing, to match.
    EXPECT_NE(manifest.find(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"),
              std::string::npos);
}

} // namespace
} // namespace quorvane::wine_tests
