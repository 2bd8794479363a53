// The display names of GDB\balls\balls.txt and their export into the game's
// ball table.
#include "catalogue/display_names.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "game/game.h"
#include "platform/platform_test_seam.h"
#include "support/test_folder.h"
#include "tremix/tremix_driver.h"

namespace {

using Names = std::map<uint16_t, std::string>;

// The full UTF-16 path to balls.txt under the test folder, which is passed to mergeNamesFile.
std::u16string namesPath(const TestFolder& folder) {
    return tremixUtf8ToUtf16(folder.loaderDir() + "GDB\\balls\\balls.txt");
}

// Merges a balls.txt holding `bytes` into a fresh map and returns its content.
Names mergeFile(const std::string& bytes) {
    TestFolder folder;
    folder.write("GDB/balls/balls.txt", bytes);
    // The map is published to the module instead of being deleted here; each test ends with
    // releaseDisplayNames to clear what was last published.
    DisplayNameMap* merged = new DisplayNameMap();
    mergeNamesFile(*merged, namesPath(folder).c_str());
    publishDisplayNames(merged);
    Names names;
    // Reads back through displayNameMap, so the test checks the published map and not just the
    // local pointer.
    const DisplayNameMap* map = displayNameMap();
    EXPECT_NE(map, nullptr);
    if (!map)
        return names;
    for (const auto& item : *map) {
        // Each entry's key must equal the ball number stored in its value.
        EXPECT_EQ(item.first, item.second.ballNumber);
        names[item.first] = item.second.name;
    }
    return names;
}

// Writes the UTF-16 little-endian mark, then each unit low byte first; for example u'A' becomes 41
// 00.
std::string utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The same text saved as UTF-8 without and with its mark, and as UTF-16 LE.
std::vector<std::string> encodings(const std::string& utf8) {
    // Every line rule must give the same result from all three byte forms.
    return {utf8, "\xEF\xBB\xBF" + utf8, utf16File(tremixUtf8ToUtf16(utf8))};
}

TEST(DisplayNamesTest, LineRulesInEveryEncoding) {
    struct Case {
        const char* what;
        std::string text;
        Names names;
    };
    // Only a lower-case "0x" at the very start of a line is read as hexadecimal. Otherwise the
    // number is parsed as decimal up to the first non-digit. Numbers wrap to 16 bits: 65540
    // becomes 4, 65537 becomes 1 and -1 becomes 65535, and the first line to claim a number keeps
    // it.
    const Case cases[] = {
        {"plain", "3,Golden Ball\n", {{3, "Golden Ball"}}},
        {"leading spaces removed", "3,   Golden Ball\n", {{3, "Golden Ball"}}},
        {"CR LF removed", "3,Golden Ball\r\n", {{3, "Golden Ball"}}},
        {"last line without LF", "1,a\n2,b", {{1, "a"}, {2, "b"}}},
        {"tabs and trailing spaces stay", "3,\tGold  \n", {{3, "\tGold  "}}},
        {"hexadecimal", "0x0A,Match ball\n", {{10, "Match ball"}}},
        {"upper-case X is decimal 0", "0X0A,Match ball\n", {{0, "Match ball"}}},
        {"blank before 0x is decimal 0", " 0x0A,Match ball\n", {{0, "Match ball"}}},
        {"0x without a digit reads decimal 0", "0xg,zero\n", {{0, "zero"}}},
        {"decimal with blanks and sign", "  +7,seven\n", {{7, "seven"}}},
        {"characters after the digits ignored", "8th,eight\n", {{8, "eight"}}},
        {"no number", "ball,none\n- 1,none\n", {}},
        {"first comma separates", "5,Team A, home\n", {{5, "Team A, home"}}},
        {"comment cut first", "5,Ball #5\n", {{5, "Ball "}}},
        {"comment before the comma", "6 # six,x\n", {}},
        {"nothing after the comma", "1,a\n7,", {{1, "a"}}},
        {"only LF after the comma", "7,\n", {{7, ""}}},
        {"only CR LF after the comma", "7,\r\n", {{7, ""}}},
        {"no comma", "7 Golden\n", {}},
        {"section line", "[4,Name]\n", {}},
        {"empty lines", "\n\n\r\n9,x\n", {{9, "x"}}},
        {"quotes removed", "1,\"Gold\"\n", {{1, "Gold"}}},
        {"opening quote only", "1,\"Gold\n", {{1, "Gold"}}},
        {"closing quote only", "1,Gold\"\n", {{1, "Gold"}}},
        {"quote then trailing space keeps the closing quote", "1,\"Gold\" \n", {{1, "Gold\" "}}},
        {"a lone quote", "1,\"\n", {{1, ""}}},
        {"first line wins", "4,first\n4,second\n", {{4, "first"}}},
        {"16-bit wrap", "65540,four\n65537,one\n-1,last\n", {{4, "four"}, {1, "one"}, {65535, "last"}}},
        {"wrap keeps the first line", "4,first\n65540,second\n", {{4, "first"}}},
        {"non-ASCII name", "2,Caf\xC3\xA9 \xE2\x82\xAC\n", {{2, "Caf\xC3\xA9 \xE2\x82\xAC"}}},
    };
    for (const Case& c : cases) {
        // The same case is run once per encoding, and the trace names both the case and the
        // encoding.
        const std::vector<std::string> files = encodings(c.text);
        const char* const names[] = {"UTF-8", "UTF-8 with mark", "UTF-16 LE"};
        for (size_t e = 0; e < files.size(); ++e) {
            SCOPED_TRACE(std::string(c.what) + ", " + names[e]);
            EXPECT_EQ(mergeFile(files[e]), c.names);
        }
    }
    // This runs once after all cases, because each mergeFile publishes a new map that replaces the
    // previous one.
    releaseDisplayNames();
}

TEST(DisplayNamesTest, EncodingSpecifics) {
    struct Case {
        const char* what;
        std::string file;
        Names names;
    };
    // A byte that cannot be decoded as UTF-8 ends the line there, so "cd" is lost. A UTF-16
    // surrogate pair is converted unit by unit, not as one character.
    const Case cases[] = {
        {"undecodable byte ends the line",
         "2,ab\x80"
         "cd\n3,ok\n",
         {{2, "ab"}, {3, "ok"}}},
        {"UTF-8 mark then section line", "\xEF\xBB\xBF[x]\n1,a\n", {{1, "a"}}},
        {"UTF-16 surrogate pair kept as two units", utf16File(u"1,\xD83D\xDE00\n"), {{1, "\xED\xA0\xBD\xED\xB8\x80"}}},
        {"odd UTF-16 byte dropped", utf16File(u"1,a\n") + "x", {{1, "a"}}},
        {"one byte", "5", {}},
        {"big-endian mark is not recognised",
         std::string("\xFE\xFF\0"
                     "1\0,\0a",
                     8),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a complete byte file, not converted through the three encodings.
        EXPECT_EQ(mergeFile(c.file), c.names);
    }
    releaseDisplayNames();
}

TEST(DisplayNamesTest, LongLinesAreCutAt4094) {
    // The first read takes 4094 bytes; the rest of the line is a line of its own.
    std::string name(4094 - 2, 'n');
    std::string file = "1," + name + "2,tail\n";
    Names names = mergeFile(file);
    EXPECT_EQ(names, (Names{{1, name}, {2, "tail"}}));

    // The cut for UTF-16 also falls at 4094 characters, not 4094 bytes, since the name keeps all
    // 4092 characters.
    std::u16string wide(4094 - 2, u'w');
    Names wideNames = mergeFile(utf16File(u"1," + wide + u"3,rest\n"));
    EXPECT_EQ(wideNames, (Names{{1, std::string(4092, 'w')}, {3, "rest"}}));
    releaseDisplayNames();
}

TEST(DisplayNamesTest, LoadAndLogLines) {
    TestFolder folder;
    // This points loadDisplayNames at this test's folder, as it builds the path to balls.txt from
    // the loader directory.
    tremixSetLoaderDirUtf8(folder.loaderDir());
    const std::string path = folder.loaderDir() + "GDB\\balls\\balls.txt";

    tremixClearLog();
    // A missing file still publishes a map, but an empty one.
    loadDisplayNames();
    ASSERT_NE(displayNameMap(), nullptr);
    EXPECT_TRUE(displayNameMap()->empty());
    EXPECT_TRUE(tremixLog().empty()) << "a missing names file is not logged";

    folder.write("GDB/balls/balls.txt", "1,One\n");
    loadDisplayNames();
    EXPECT_EQ(tremixLog(), std::vector<std::string>{"Balls-map (" + path + ") read"});
    EXPECT_EQ(displayNameMap()->size(), 1u);

    // A folder where the file should be cannot be read.
    std::filesystem::remove(folder.path() / "GDB/balls/balls.txt");
    // A folder with the file's name exists but cannot be read as a file. The failed read publishes
    // an empty map in place of the one-entry map from the previous load.
    std::filesystem::create_directories(folder.path() / "GDB/balls/balls.txt");
    tremixClearLog();
    loadDisplayNames();
    EXPECT_EQ(tremixLog(), std::vector<std::string>{"Unable to read balls map (" + path + ")"});
    EXPECT_TRUE(displayNameMap()->empty());
    releaseDisplayNames();
}

// What the module-wide map looked like when the names file was opened.
struct SeenAtOpen {
    // This counts file opens, so a test can confirm the map was captured at the one open of
    // balls.txt.
    int opens = 0;
    const DisplayNameMap* map = nullptr;
    size_t size = 0;
};

// This is called when the platform opens a file. It records which map was published at that moment
// and its size.
void noteMapAtOpen(void* context, const char16_t*) {
    SeenAtOpen* seen = static_cast<SeenAtOpen*>(context);
    ++seen->opens;
    seen->map = displayNameMap();
    seen->size = seen->map ? seen->map->size() : 0;
}

// Loads the names with the file opens watched.
SeenAtOpen loadWatched() {
    SeenAtOpen seen;
    // The observer and `seen` are locals, so the observer is removed before returning, leaving the
    // platform holding no pointer to them.
    const PlatformTestObserver observer = {&seen, nullptr, &noteMapAtOpen};
    platformObserve(&observer);
    loadDisplayNames();
    platformObserve(nullptr);
    return seen;
}

TEST(DisplayNamesTest, PublishedWholeOnceTheFileIsRead) {
    // The ball-table hook is in place while start-up reads the file: a game
    // thread must see no map, or the earlier one, never one being filled.
    TestFolder folder;
    tremixSetLoaderDirUtf8(folder.loaderDir());
    folder.write("GDB/balls/balls.txt", "1,One\n2,Two\n");
    // The first load must start with no published map, so that a null result at open time means
    // nothing was published early.
    releaseDisplayNames();
    SeenAtOpen seen = loadWatched();
    ASSERT_EQ(seen.opens, 1);
    EXPECT_EQ(seen.map, nullptr) << "the map was visible before it was filled";
    ASSERT_NE(displayNameMap(), nullptr);
    EXPECT_EQ(displayNameMap()->size(), 2u);

    folder.write("GDB/balls/balls.txt", "3,Three\n");
    seen = loadWatched();
    ASSERT_EQ(seen.opens, 1);
    // During the second load, the published map is still the earlier two-entry one.
    EXPECT_EQ(seen.size, 2u) << "the earlier map, whole, until the new one is filled";
    EXPECT_EQ(displayNameMap()->size(), 1u);
    EXPECT_EQ(std::string(displayNameMap()->at(3).name), "Three");
    releaseDisplayNames();
}

TEST(DisplayNamesTest, NoHostRecordLeavesTheMapEmpty) {
    tremixClearLog();
    // The flag is reset right after the load, so later tests see host information again.
    tremixSetHostInfoMissing(true);
    loadDisplayNames();
    tremixSetHostInfoMissing(false);
    ASSERT_NE(displayNameMap(), nullptr);
    EXPECT_TRUE(displayNameMap()->empty());
    EXPECT_EQ(tremixLog(), std::vector<std::string>{"Balls-map not read: the loader gave no host information"});
    releaseDisplayNames();
}

// The game's ball table inside the simulated game's code pages, which are
// mapped execute-read like the game's: the export must make them writable.
class BallTableTest : public ::testing::Test {
  protected:
    // This is an offset into the simulated code pages. Each record is 72 bytes, and the name field
    // takes the first 64.
    static constexpr uint32_t Table = SimGameBase + 0x10000;

    void SetUp() override {
        ASSERT_TRUE(simGameMap(0));
        // Four records are filled with 0xA0 plus their index, with "game i" in the name field, so
        // untouched bytes stay recognisable.
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t record[72];
            memset(record, 0xA0 + i, sizeof record);
            snprintf(reinterpret_cast<char*>(record), 64, "game %u", i);
            simGameWrite(Table + 72 * i, record, sizeof record);
        }
        before = simGameSnapshot();
    }
    void TearDown() override {
        releaseDisplayNames();
        // Tests set the global ball count that afsReadBalls reads; it is reset here so later tests
        // do not inherit it.
        Catalogue.ballCount = 0;
        simGameUnmap();
    }

    // Record i, for ball i + 1, starts at Table + 72 × i.
    std::vector<uint8_t> record(uint32_t i) {
        std::vector<uint8_t> bytes(72);
        simGameRead(Table + 72 * i, bytes.data(), 72);
        return bytes;
    }

    std::vector<uint8_t> before;
};

TEST_F(BallTableTest, WritesMappedNamesOnly) {
    std::string name63(63, 'x');
    std::string name64 = std::string(63, 'y') + "z";
    mergeFile("1,Gold\n3," + name63 + "\n4," + name64 + "\n");
    // A count of 3 covers records 0 to 2, for balls 1 to 3; ball 4's name in the map must not be
    // written.
    Catalogue.ballCount = 3;
    EXPECT_EQ(afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(Table))), 0);

    std::vector<uint8_t> first = record(0);
    EXPECT_STREQ(reinterpret_cast<const char*>(first.data()), "Gold");
    // The name field is zero-filled after the name up to byte 64.
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 4, first.begin() + 64), std::vector<uint8_t>(60, 0));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 64, first.end()), std::vector<uint8_t>(8, 0xA0))
        << "the bytes after the name field are left alone";
    EXPECT_STREQ(reinterpret_cast<const char*>(record(1).data()), "game 1") << "no name for ball 2";
    std::vector<uint8_t> third = record(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third.data())), name63);
    // A 63-byte name with its terminator fills the 64-byte field exactly.
    EXPECT_EQ(third[63], 0);
    // Ball 4 is beyond the count: its record is not touched.
    EXPECT_STREQ(reinterpret_cast<const char*>(record(3).data()), "game 3");

    std::vector<uint32_t> changed = simGameDifferences(before);
    for (uint32_t address : changed) {
        // The only changes allowed are in the name field of record 0, bytes 0 to 63, and of record
        // 2, bytes 144 to 207, where 144 is 2 × 72.
        EXPECT_TRUE((address >= Table && address < Table + 64) || (address >= Table + 144 && address < Table + 208))
            << std::hex << address;
    }
}

TEST_F(BallTableTest, CutsLongNamesAt63Bytes) {
    // Sixty-two bytes plus a two-byte character make 64 bytes, one more than the field can hold
    // with a terminator.
    std::string name64 = std::string(62, 'y') + "\xC3\xA9";
    mergeFile("1," + name64 + "\n");
    Catalogue.ballCount = 1;
    afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(Table)));
    std::vector<uint8_t> first = record(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data())), name64.substr(0, 63))
        << "cut after the 63rd byte, inside the two-byte character";
    EXPECT_EQ(first[63], 0);
    EXPECT_EQ(displayNameMap()->at(1).name, name64) << "the map keeps the whole name";
}

TEST_F(BallTableTest, WritesNothingWithoutMapOrWritableMemory) {
    Catalogue.ballCount = 2;
    releaseDisplayNames();
    // No map is published, so the call returns 0 and writes nothing.
    EXPECT_EQ(afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(Table))), 0);
    EXPECT_TRUE(simGameDifferences(before).empty()) << "called before the map exists";

    mergeFile("1,Gold\n");
    // A table whose first record lies in writable memory and whose second
    // lies in no mapping at all: the whole table cannot be made writable, so
    // the first record, which could have been written, is not.
    const uint32_t hole = SimGameDataBase + 0x91000;
    // One 72-byte record ends exactly where the unmapped page begins, so with a count of 2 the
    // 144-byte table runs into the hole.
    const uint32_t straddling = hole - 72;
    uint8_t game[72];
    memset(game, 0xA5, sizeof game);
    simGameWrite(straddling, game, sizeof game);
    ASSERT_EQ(munmap(reinterpret_cast<void*>(uintptr_t(hole)), 0x1000), 0);
    EXPECT_EQ(afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(straddling))), 0);
    uint8_t after[72];
    simGameRead(straddling, after, sizeof after);
    EXPECT_EQ(memcmp(after, game, sizeof game), 0) << "record 1 was written";
    // With one record the table fits in writable memory and is written.
    Catalogue.ballCount = 1;
    // With a count of 1, the 72 bytes end just before the hole, so the table can be made writable
    // and record 1 gets "Gold".
    EXPECT_EQ(afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(straddling))), 0);
    simGameRead(straddling, after, sizeof after);
    EXPECT_STREQ(reinterpret_cast<const char*>(after), "Gold");
    Catalogue.ballCount = 2;
    // The page is mapped back read-write at its fixed address, so the simulated data area has no
    // hole for the next check.
    void* back = mmap(reinterpret_cast<void*>(uintptr_t(hole)), 0x1000, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    ASSERT_EQ(back, reinterpret_cast<void*>(uintptr_t(hole)));

    // Memory the platform cannot make writable: outside every mapping.
    before = simGameSnapshot();
    // This address lies past SimGameEnd plus 0x100000, outside any mapping, so the call must still
    // return 0 and change nothing.
    EXPECT_EQ(afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(SimGameEnd + 0x100000))), 0);
    EXPECT_TRUE(simGameDifferences(before).empty());
}

}  // namespace
