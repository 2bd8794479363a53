// The POSIX platform layer finds files and folders as Windows does: a name
// that differs only in the case of its letters, in any part of the path.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/name_case.h"
#include "platform/platform.h"
#include "support/test_folder.h"

namespace {

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = nameNextCodePoint(utf8.data(), utf8.size(), &i);
        out += static_cast<char16_t>(c);
    }
    return out;
}

// The whole content of the file the platform opens for `path`, or "(none)".
std::string readThrough(const std::u16string& path) {
    const PlatformHandle file = platformOpenRead(path.c_str());
    if (file == PLATFORM_INVALID_HANDLE)
        return "(none)";
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (platformReadFile(file, buffer, sizeof buffer, &got) && got > 0)
        text.append(buffer, got);
    platformCloseHandle(file);
    return text;
}

#if !QD_OS_WINDOWS
TEST(NameCaseTest, FilesAndFoldersFoundWhateverTheCase) {
    TestFolder folder;
    folder.write("GDB/Balls/Classic/Ball.BIN", "classic model");
    folder.write("GDB/Balls/Caf\xC3\xA9 Cr\xC3\xA8me/preview.png", "cafe picture");
    folder.write("GDB/Balls/\xD0\x9C\xD1\x8F\xD1\x87/ball.bin", "cyrillic model");
    folder.write("GDB/Balls/\xC5\x92uvre \xC5\xA0 \xC5\xB8/ball.bin", "windows-1252 capitals");
    folder.write("GDB/Balls/Both/preview.png", "lower");
    folder.write("GDB/Balls/Both/Preview.png", "upper");
    folder.write("GDB/Balls/\xC4\xB0stanbul/ball.bin", "dotted capital I");
    folder.write("GDB/Balls/Hidden/ball.bin.txt", "hidden extension");
    const std::string base = folder.loaderDir();
    const struct {
        const char* path;  // under the loader folder, as the module asks
        const char* content;
        bool exists;
    } cases[] = {
        {"GDB\\balls\\Classic\\Ball.BIN", "classic model", true},
        {"GDB\\balls\\classic\\ball.bin", "classic model", true},
        {"gdb\\BALLS\\CLASSIC\\BALL.BIN", "classic model", true},
        {"GDB\\balls\\CAF\xC3\x89 CR\xC3\x88ME\\Preview.PNG", "cafe picture", true},
        {"GDB\\balls\\\xD0\xBC\xD1\x8F\xD1\x87\\BALL.bin", "cyrillic model", true},
        {"GDB\\balls\\\xC5\x93UVRE \xC5\xA1 \xC3\xBF\\ball.bin", "windows-1252 capitals", true},
        // The exact name wins; otherwise the first in byte order.
        {"GDB\\balls\\both\\preview.png", "lower", true},
        {"GDB\\balls\\both\\PREVIEW.PNG", "upper", true},
        // A folder exists but does not open as a file.
        {"gdb\\balls\\classic", "(none)", true},
        // Windows does not fold the dotted capital I into i.
        {"GDB\\balls\\istanbul\\ball.bin", "(none)", false},
        // Names that are more than a case apart stay missing.
        {"GDB\\balls\\hidden\\ball.bin", "(none)", false},
        {"GDB\\balls\\Classic\\ball.bi", "(none)", false},
        {"GDB\\balls\\Classic\\ball.bin\\x", "(none)", false},
        {"GDB\\balls\\Nowhere\\ball.bin", "(none)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::u16string path = utf16(base + c.path);
        EXPECT_EQ(readThrough(path), c.content);
        EXPECT_EQ(platformPathExists(path.c_str()), c.exists);
    }
}
#endif

TEST(NameCaseTest, Comparison) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"preview.png", "Preview.PNG", true},
        {"preview.png", "preview.png.png", false},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},                // été ÉTÉ
        {"\xC3\xBF", "\xC5\xB8", true},                                  // ÿ Ÿ
        {"\xC5\x82\xC3\xB3\xC5\xBA", "\xC5\x81\xC3\x93\xC5\xB9", true},  // łóź ŁÓŹ
        {"\xCE\xB1\xCF\x83", "\xCE\x91\xCE\xA3", true},                  // ασ ΑΣ
        {"\xD1\x91\xD0\xB6", "\xD0\x81\xD0\x96", true},                  // ёж ЁЖ
        {"\xC3\x97", "\xC3\xB7", false},                                 // × ÷ are not letters
        {"i", "\xC4\xB0", false},                                        // i İ
        {"a\xE9", "A\xC9", false},                                       // bytes that are not UTF-8 compare as they are
        {"a\xE9", "a\xE9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameNameIgnoringCase(c.a, strlen(c.a), c.b, strlen(c.b)), c.same);
    }
}

}  // namespace
