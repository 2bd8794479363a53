// The archive read callback through the simulated archive host: which reads
// the module answers, with which bytes, and the ball list it generates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/lock_watch.h"
#include "support/module_run.h"
#include "support/packed_reader.h"
#include "support/test_folder.h"

namespace {

using Lines = std::vector<std::string>;

class ArchiveCallbackTest : public ::testing::Test {
  protected:
    void TearDown() override { unloadModule(); }

    // The catalogue is written before the module loads because start-up reads it: its ball lines
    // are already in the log when start returns. After event 1 the log must end with the start-up
    // line, and the host must count exactly one callback. Build 0 with DefaultModule is what most
    // tests load.
    void start(const std::string& map, int32_t build = 0, const char* module = DefaultModule) {
        folder.write("GDB/balls/map.txt", map);
        ASSERT_TRUE(loadModuleFor(build, folder.loaderDir(), 0x000D0000, module));
        tremixDeliverEvent(1);
        ASSERT_EQ(tremixLog().back(), "Initialization complete.");
        ASSERT_EQ(parvexCallbackCount(), 1);
    }

    // Builds map.txt. For example, catalogue(2, "preview.width=256\n") gives
    // "[ball]\nball.count=2\npreview.width=256\n". extra is appended unchanged, so it can add keys
    // to the [ball] section or open further sections such as [ball name].
    static std::string catalogue(int balls, const std::string& extra = "") {
        return "[ball]\nball.count=" + std::to_string(balls) + "\n" + extra;
    }

    // A read, with what the module printed and logged during it.
    ParvexRead read(uint32_t archive, uint32_t file, std::string* console = nullptr, Lines* log = nullptr) {
        // The log length is taken before the read, so logFrom returns only the lines this read
        // added. The console capture brackets just the call, so start-up output is not included.
        size_t logged = tremixLog().size();
        tremixConsoleBegin();
        ParvexRead result = parvexGameRead(archive, file);
        std::string printed = tremixConsoleEnd();
        if (console)
            *console = printed;
        if (log)
            *log = logFrom(logged);
        return result;
    }

    TestFolder folder;
};

TEST_F(ArchiveCallbackTest, WindowsDecodesMapTxtInCodePage1252) {
    // map.txt is ANSI text: the Windows tier runs where that is Windows-1252,
    // as the Linux builds assume.
    const uint32_t codePage = simOsAnsiCodePage();
    // A zero code page means the host has no ANSI code page, so there is nothing to compare.
    if (codePage == 0)
        GTEST_SKIP() << "no ANSI code page here: the Linux builds decode Windows-1252";
    EXPECT_EQ(codePage, 1252u);
}

TEST_F(ArchiveCallbackTest, DeclinesEverythingElseSilently) {
    start(catalogue(3));
    // These are neighbours of the pairs served elsewhere (11/0, 11/34, 11/36, and 6 with 269, 127
    // or 833), plus other archives. Each must be declined with no console output and no log line.
    const uint32_t declined[][2] = {{11, 17}, {11, 1}, {11, 35}, {11, 33}, {11, 1024}, {7, 0},
                                    {0, 34},  {12, 0}, {6, 0},   {6, 270}, {10, 36}};
    for (const auto& request : declined) {
        SCOPED_TRACE(std::to_string(request[0]) + "/" + std::to_string(request[1]));
        std::string console;
        Lines log;
        ParvexRead result = read(request[0], request[1], &console, &log);
        EXPECT_FALSE(result.answered);
        EXPECT_EQ(console, "");
        EXPECT_TRUE(log.empty());
    }
}

// The bytes of a stand-in menu file as the build made it.
std::vector<uint8_t> standinFile(uint32_t id) {
    // If the .bin file is missing, the iterators give an empty vector, which the callers' size
    // assertion then reports.
    std::ifstream in(std::string(QUINDRAL_STANDIN_MENU_FILES_DIR) + "/" + std::to_string(id) + ".bin",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ArchiveCallbackTest, MenuFilesOnlyWithSquarePreviews) {
    // The test-only module, which carries the files: still declined.
    start(catalogue(2), 0, StandinsModule);  // 512 x 128
    std::string console;
    // The catalogue sets no preview size, and the default noted above is not square. So even the
    // module that carries the three menu files declines them.
    for (uint32_t file : {269u, 127u, 833u}) {
        EXPECT_FALSE(read(6, file, &console).answered);
        EXPECT_EQ(console, "");
    }
}

TEST_F(ArchiveCallbackTest, MenuFilesServedWholeWithSquarePreviews) {
    // Square previews of 256 by 256 are what let archive 6 be answered. preview.heigh is the key
    // as every test here writes it.
    start(catalogue(2, "preview.width=256\npreview.heigh=256\n"), 0, StandinsModule);
    struct Case {
        uint32_t file;
        uint32_t length;  // of the stand-in
        const char* console;
    };
    // The console line gives the id in hex: 269 is 0x10d, 127 is 0x7f and 833 is 0x341. The first
    // logs a preview load, the other two an edit mode load.
    const Case cases[] = {
        {269, 3456, "Ball preview load\nLoad resource to 0x06 -> 0x10d\n"},
        {127, 52271, "Ball edit mode load\nLoad resource to 0x06 -> 0x7f\n"},
        {833, 14432, "Ball edit mode load\nLoad resource to 0x06 -> 0x341\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> resource = standinFile(c.file);
        // The length is checked first, so a missing or different resource file fails here rather
        // than as a long byte mismatch further down.
        ASSERT_EQ(resource.size(), c.length);
        std::string console;
        ParvexRead result = read(6, c.file, &console);
        EXPECT_TRUE(result.answered);
        EXPECT_TRUE(result.handleValid);
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(result.announcedSize, c.length);
        EXPECT_EQ(result.bytes.size(), result.announcedSize);
        // The resource's own bytes, whole.
        EXPECT_TRUE(result.bytes == resource);
        // The same bytes as the module's own resource, however it was made.
        const std::vector<uint8_t> again = read(6, c.file).bytes;
        EXPECT_EQ(again, result.bytes);
    }
}

TEST_F(ArchiveCallbackTest, MenuFilesFoundWhateverTheirResourceLanguage) {
    // FindResourceW takes the type and the id, not the language: a DLL whose
    // resources are in another language than 1041 serves them all the same.
#if defined(QUINDRAL_STANDINS_OTHER_LANGUAGE_MODULE_PATH)
    start(catalogue(2, "preview.width=64\npreview.heigh=64\n"), 0, QUINDRAL_STANDINS_OTHER_LANGUAGE_MODULE_PATH);
    // 64 by 64 is also square. Each id must match the file the build made, byte for byte.
    for (uint32_t file : {269u, 127u, 833u}) {
        SCOPED_TRACE(file);
        ParvexRead result = read(6, file);
        EXPECT_TRUE(result.answered);
        EXPECT_TRUE(result.bytes == standinFile(file));
    }
#else
    GTEST_SKIP() << "the Linux builds test their lookup over a table in another language (menu_files_tests)";
#endif
}

TEST_F(ArchiveCallbackTest, DefaultBuildCarriesNoMenuFiles) {
    // Square previews: the game keeps its own menu files, and start-up says
    // so right after the folder lines.
    start(catalogue(1, "preview.width=128\npreview.heigh=128\n"));
    const Lines& log = tremixLog();
    const std::string line = "Square previews: this build carries no menu files, the game uses its own";
    // For a one-ball catalogue, the line must come right after "Ball 1 : Ball 001\n", the last
    // ball line, and appear only once.
    auto at = std::find(log.begin(), log.end(), line);
    ASSERT_NE(at, log.end());
    EXPECT_EQ(*(at - 1), "Ball 1 : Ball 001\n");
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
    // Square previews alone do not make DefaultModule answer archive 6: each id is declined
    // without output.
    for (uint32_t file : {269u, 127u, 833u}) {
        SCOPED_TRACE(file);
        std::string console;
        Lines lines;
        EXPECT_FALSE(read(6, file, &console, &lines).answered);
        EXPECT_EQ(console, "");
        EXPECT_TRUE(lines.empty());
    }
    // The module is unloaded here so the loop below can load fresh ones; TearDown unloads the
    // last.
    unloadModule();

    // Not square, or a build that carries the files: no such line.
    const struct {
        const char* sizes;
        const char* module;
    } quiet[] = {{"", DefaultModule}, {"preview.width=128\npreview.heigh=128\n", StandinsModule}};
    for (const auto& q : quiet) {
        SCOPED_TRACE(q.module);
        start(catalogue(1, q.sizes), 0, q.module);
        EXPECT_EQ(std::count(tremixLog().begin(), tremixLog().end(), line), 0);
        unloadModule();
    }
}

TEST_F(ArchiveCallbackTest, SelectedBallModelFromItsFolder) {
    start(catalogue(3, "[ball name]\n3=Third Ball\n"));
    // The model is written after start, so the module has to find it at read time.
    folder.write("GDB/balls/Third Ball/ball.bin", "the third model");
    // The hooks set the ball.
    ASSERT_TRUE(selectBall(2));
    std::string console;
    Lines log;
    ParvexRead result = read(11, 0, &console, &log);
    // The module joins loaderDir with backslash separators.
    const std::string path = folder.loaderDir() + "GDB\\balls\\Third Ball\\ball.bin";
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()), "the third model");
    // 15 is the length of "the third model".
    EXPECT_EQ(result.announcedSize, 15u);
    EXPECT_EQ(console, "Select ball : 2\n");
    EXPECT_EQ(log, (Lines{"Select ball : 2 -> " + path, "OpenFileIfExists:: " + path}));

    // Ball 2 has no model: declined after the same two lines.
    ASSERT_TRUE(selectBall(1));
    result = read(11, 0, &console, &log);
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(log.size(), 2u);

    // An index without a folder slot is never used to index the folder list.
    for (int32_t outside : {3, 254, 1000, -2, -100000}) {
        SCOPED_TRACE(outside);
        ASSERT_TRUE(selectBall(outside));
        result = read(11, 0, &console, &log);
        EXPECT_FALSE(result.answered);
        EXPECT_EQ(console, "Select ball : " + std::to_string(outside) + "\n");
        EXPECT_EQ(log, Lines{"Select ball : " + std::to_string(outside) + " -> no usable path"});
    }
}

TEST_F(ArchiveCallbackTest, PipeThatCannotBeMadeNonBlockingIsNotUsed) {
    // A blocking write end would make a file larger than the pipe's buffer
    // wait for a reader that comes only after the callback returns.
    start(catalogue(2));
    // One failure is armed for the module's pipe mode call. The call returns false where that call
    // is not simulated, hence the skip.
    if (!simOsFailModuleCalls(tremixModuleLibrary(), SimCallPipeMode, 1))
        GTEST_SKIP() << "the pipe's mode is set only on Windows";
    Lines log;
    EXPECT_FALSE(read(11, 34, nullptr, &log).answered);
    EXPECT_EQ(log, Lines{"Unable to create a pipe"});
    EXPECT_TRUE(read(11, 34).answered) << "nothing was cached; the next read builds and serves";
}

// Turns a brace list into a vector, so expected bytes can be compared with EXPECT_EQ.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) {
    return std::vector<uint8_t>(list);
}

TEST_F(ArchiveCallbackTest, BallListOfOneBall) {
    start(catalogue(1));
    std::string console;
    ParvexRead result = read(11, 34, &console);
    ASSERT_TRUE(result.answered);
    EXPECT_EQ(console, "Read ball stat! 010\n");
    // Archive 11 is extended to 1024 slots during the read.
    ASSERT_EQ(parvexExtendCalls().size(), 1u);
    EXPECT_EQ(parvexExtendCalls()[0].archive, 11);
    EXPECT_EQ(parvexExtendCalls()[0].slots, 1024);

    ASSERT_GE(result.bytes.size(), 16u);
    // Bytes 8 to 11 give the stream's length, so the file is the 16-byte head plus the stream,
    // with nothing after it.
    EXPECT_EQ(result.announcedSize, 16 + readLe32(result.bytes, 8)) << "exactly 16 + compressedSize";
    EXPECT_EQ(result.bytes.size(), result.announcedSize);
    std::string error;
    std::vector<uint8_t> payload = unpack(result.bytes, &error);
    // 92 is a 20-byte head plus one 72-byte record. The head holds count 1, table at 8, and one
    // entry at offset 20 of length 72, followed by F0 FF FF FF.
    ASSERT_EQ(payload.size(), 92u) << error;
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 20),
              bytes({1, 0, 0, 0, 8, 0, 0, 0, 20, 0, 0, 0, 72, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}));
    EXPECT_STREQ(reinterpret_cast<const char*>(payload.data() + 20), "Ball 001");
    // Record bytes 64 to 69, at payload 84 to 89: the 32-bit value 0 | 4 << 16 for the first ball,
    // then 0x03FF stored little-endian.
    EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 84, payload.begin() + 90), bytes({0, 0, 4, 0, 0xFF, 0x03}));
}

TEST_F(ArchiveCallbackTest, BallListRecordsAndNames) {
    // Windows-1252 E9 is U+00E9: one byte E9 in the record. A unit above 255
    // (the euro sign, 1252 byte 80) has no 8-bit form and becomes '?'; a name
    // longer than 63 characters is cut.
    start(catalogue(3, "[ball name]\n1=Caf\xE9\n2=\x80uro\n3=" + std::string(70, 'n') + "\n"));
    ParvexRead result = read(11, 34);
    std::string error;
    std::vector<uint8_t> payload = unpack(result.bytes, &error);
    // The head is the same 20 bytes as for one ball, and the records follow back to back. Record i
    // therefore starts at 20 + 72 * i: 20, 92 and 164.
    ASSERT_EQ(payload.size(), 20u + 3 * 72) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 20)), "Caf\xE9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 92)), "?uro");
    // The 70-character name keeps 63 characters, and byte 63 of each record is the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 164)), std::string(63, 'n'));
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(payload[20 + 72 * i + 63], 0);
        // The ball index is in the low half and 4 in the high half. For i = 2 this is 0x00040002.
        EXPECT_EQ(readLe32(payload, 20 + 72 * i + 64), i | (4u << 16));
        EXPECT_EQ(payload[20 + 72 * i + 68], 0xFF);
        EXPECT_EQ(payload[20 + 72 * i + 69], 0x03);
    }
}

TEST_F(ArchiveCallbackTest, BufferSizePatchFrom49Balls) {
    for (int32_t build : {0, 1}) {
        for (int balls : {48, 49, 254}) {
            SCOPED_TRACE(std::to_string(build) + " " + std::to_string(balls));
            start(catalogue(balls), build);
            // These are the four bytes starting one past ballListSizeSite in the simulated game.
            // The snapshot lets the test list every address the read changes.
            const uint32_t site = simGameSites(build).ballListSizeSite + 1;
            std::vector<uint8_t> before = simGameSnapshot();
            std::string console;
            ParvexRead result = read(11, 34, &console);
            ASSERT_TRUE(result.answered);
            const uint32_t n = 20 + 72 * balls;
            std::string error;
            EXPECT_EQ(unpack(result.bytes, &error).size(), n) << error;
            // 48 balls need 20 + 72 * 48 = 3476 bytes, which fit in the 3528 already at the site,
            // so nothing is written. 49 balls need 3548 (0xDDC) and 254 need 18308 (0x4784); the
            // module writes that value and prints it in hex.
            if (balls == 48) {
                EXPECT_EQ(console, "Read ball stat! 010\n");
                EXPECT_EQ(simGameRead32(site), 3528u);
                EXPECT_TRUE(simGameDifferences(before).empty());
            } else {
                char line[64];
                snprintf(line, sizeof line, "Read ball stat! 010\nModify buffer size : %X\n", n);
                EXPECT_EQ(console, line);
                EXPECT_EQ(simGameRead32(site), n);
                // Only the four bytes at the site may differ from the snapshot.
                for (uint32_t address : simGameDifferences(before)) {
                    EXPECT_TRUE(address >= site && address < site + 4) << std::hex << address;
                }
            }
            // Each case loads a fresh module, so one case's patch does not carry into the next.
            unloadModule();
        }
    }
}

TEST_F(ArchiveCallbackTest, SecondReadServesTheCachedFile) {
    // 49 balls make the first read patch the site. The second read must neither print the patch
    // line nor change the game.
    start(catalogue(49));
    ParvexRead first = read(11, 34);
    std::vector<uint8_t> before = simGameSnapshot();
    std::string console;
    Lines log;
    ParvexRead second = read(11, 34, &console, &log);
    EXPECT_TRUE(second.answered);
    EXPECT_EQ(second.bytes, first.bytes);
    EXPECT_EQ(console, "Read ball stat! 010\n") << "no build, no buffer patch";
    EXPECT_TRUE(log.empty()) << "the hit message is a debug line";
    EXPECT_TRUE(simGameDifferences(before).empty());
    EXPECT_EQ(parvexExtendCalls().size(), 2u) << "the slots are extended on every read";

    // With the host's debug switch on, the cache hit becomes a log line.
    tremixSetDebug(1);
    read(11, 34, &console, &log);
    EXPECT_EQ(log, Lines{"load ball stats from cached buffers"});
    tremixSetDebug(0);
}

TEST_F(ArchiveCallbackTest, UnloadReleasesServedFiles) {
    start(catalogue(2));
    size_t logged = tremixLog().size();
    unloadModule();
    // With the debug switch off, only "buffers deallocated." shows per released cache, as the
    // second case checks.
    EXPECT_EQ(logFrom(logged), Lines{"Shutting down this module..."}) << "nothing served, nothing released";

    start(catalogue(2));
    read(11, 34);
    logged = tremixLog().size();
    unloadModule();
    EXPECT_EQ(logFrom(logged), (Lines{"Shutting down this module...", "buffers deallocated."}));

    // Both files served, with the host's debug switch on: the release lines
    // of both caches, the preview cache first.
    start(catalogue(2));
    read(11, 34);
    read(11, 36);
    tremixSetDebug(1);
    logged = tremixLog().size();
    unloadModule();
    EXPECT_EQ(logFrom(logged), (Lines{"Shutting down this module...", "freeing cached buffers", "buffers deallocated.",
                                      "freeing cached buffers", "buffers deallocated."}));
}

TEST_F(ArchiveCallbackTest, FailedSizeQueryDeclinesAndClosesTheFile) {
    start(catalogue(1));
    // Index 0 selects the default folder name "Ball 001".
    folder.write("GDB/balls/Ball 001/ball.bin", "model");
    const int descriptors = openDescriptorCount();
    // One size query is made to fail. The select and open lines are logged before the decline.
    moduleFailFileSizes(1);
    Lines log;
    ParvexRead result = read(11, 0, nullptr, &log);
    EXPECT_FALSE(result.answered) << "never announced as a file of 0 bytes";
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "the opened file is closed";
    // The failure is not remembered: the next read opens and serves the model.
    result = read(11, 0);
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()), "model");
}

TEST_F(ArchiveCallbackTest, NoHostRecordDeclinesWhatNeedsIt) {
    start(catalogue(1));
    folder.write("GDB/balls/Ball 001/ball.bin", "model");
    // Without the host record, the preview file (36) and the model (0) are each declined with one
    // log line, while the ball list (34) is served.
    tremixSetHostInfoMissing(true);
    Lines log;
    EXPECT_FALSE(read(11, 36, nullptr, &log).answered);
    EXPECT_EQ(log, Lines{"Unable to build binId=36: the loader gave no host information"});
    EXPECT_FALSE(read(11, 0, nullptr, &log).answered);
    EXPECT_EQ(log, Lines{"Select ball : 0 -> no usable path (the loader gave no host information)"});
    EXPECT_TRUE(read(11, 34).answered) << "the ball list needs no host record";
    tremixSetHostInfoMissing(false);
    // Nothing was kept: with the record back, the previews are built.
    EXPECT_TRUE(read(11, 36, nullptr, &log).answered);
    // Two lines: one preview for Ball 001 and one for ball_random, as in the pipe failure test.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(read(11, 0).answered);
}

TEST_F(ArchiveCallbackTest, PipeFailuresAreReportedAndNothingIsCached) {
    // 4 by 4 is square, so StandinsModule answers archive 6. Descriptors are counted before any
    // pipe is made, so the check at the end sees any pipe end left behind.
    start(catalogue(2, "preview.width=4\npreview.heigh=4\n"), 0, StandinsModule);
    const int descriptors = openDescriptorCount();
    // Embedded files: the two console lines.
    struct Case {
        uint32_t creations, writes;
        const char* console;
    };
    const Case embedded[] = {
        {1, 0, "Ball preview load\nUnable to create a pipe\n"},
        {0, 1, "Ball preview load\nUnable to write a pipe\n"},
    };
    for (const Case& c : embedded) {
        SCOPED_TRACE(c.console);
        // Arms creation failures, then write failures; each read that meets one uses it up.
        moduleFailPipes(c.creations, c.writes);
        std::string console;
        Lines log;
        EXPECT_FALSE(read(6, 269, &console, &log).answered);
        EXPECT_EQ(console, c.console);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_TRUE(read(6, 269).answered);

    // Generated files: the two log lines, and each next read builds again.
    const struct {
        uint32_t creations, writes;
        const char* line;
    } generated[] = {{1, 0, "Unable to create a pipe"}, {0, 1, "Unable to write to a pipe"}};
    const std::string balls = folder.loaderDir() + "GDB\\balls\\";
    const Lines built = {"Ball preview added : " + balls + "Ball 001\\preview.png",
                         "Ball preview added : " + balls + "Ball 002\\preview.png",
                         "Ball preview added : " + balls + "ball_random.png"};
    tremixSetDebug(1);  // a cache hit would show
    for (const auto& g : generated) {
        SCOPED_TRACE(g.line);
        moduleFailPipes(g.creations, g.writes);
        Lines log;
        EXPECT_FALSE(read(11, 34, nullptr, &log).answered);
        EXPECT_EQ(log, Lines{g.line});
        // Re-armed because the read of 34 used up the failure. The preview build then logs all
        // three lines before its pipe step fails.
        moduleFailPipes(g.creations, g.writes);
        EXPECT_FALSE(read(11, 36, nullptr, &log).answered);
        Lines expected = built;
        expected.push_back(g.line);
        EXPECT_EQ(log, expected);
    }
    Lines log;
    // The failed reads cached nothing, so this read builds without a hit line. The later read of
    // 34 shows the hit.
    EXPECT_TRUE(read(11, 34, nullptr, &log).answered);
    EXPECT_TRUE(log.empty()) << "built, not taken from the cache";
    EXPECT_TRUE(read(11, 36, nullptr, &log).answered);
    EXPECT_EQ(log, built);
    EXPECT_TRUE(read(11, 34, nullptr, &log).answered);
    EXPECT_EQ(log, Lines{"load ball stats from cached buffers"});
    tremixSetDebug(0);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "no pipe end left open";
}

TEST_F(ArchiveCallbackTest, NoLockHeldWhileCallingTheHostOrOpeningTheModel) {
    // 49 balls make a build also patch the game, and the named first ball gives the model read a
    // folder.
    start(catalogue(49, "[ball name]\n1=First\n"));
    folder.write("GDB/balls/First/ball.bin", "model");
    LockWatch watch;
    if (!watch.ready())
        GTEST_SKIP() << "the DLL does not show its locks: the Linux builds check the same code's lock scope";
    tremixSetDebug(1);
    // Each read below takes a different path while the watch runs: model open, failed pack block,
    // failed pipe creation, a build, a cache hit, a preview build and a preview hit.
    EXPECT_TRUE(read(11, 0).answered);  // the model: two log lines, one open
    moduleFailHeapRequests(100, 1, 1);  // past the payload: the pack block
    EXPECT_FALSE(read(11, 34).answered);
    moduleFailPipes(1, 0);
    EXPECT_FALSE(read(11, 34).answered);
    EXPECT_TRUE(read(11, 34).answered);
    EXPECT_TRUE(read(11, 34).answered);  // the hit line
    EXPECT_TRUE(read(11, 36).answered);  // one line per preview
    EXPECT_TRUE(read(11, 36).answered);
    tremixSetDebug(0);
    // The watch must have made more checks than these paths produce at least, so an empty offence
    // list means something was watched.
    EXPECT_GT(watch.checked(), 50 + 5);
    EXPECT_EQ(watch.offences(), Lines{});
}

}  // namespace
