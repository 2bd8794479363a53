// The ball folders as the game on Windows sees them, through the whole
// module: names found whatever the case of their letters, and an empty model
// file taken as no model. The hooks run in the 32-bit build only; the
// archive reads run everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/module_run.h"
#include "support/test_folder.h"

namespace {

using Lines = std::vector<std::string>;

const std::string Sample = std::string(QUINDRAL_SOURCE_DIR) + "/examples/loader/GDB/balls/";

// Opens in binary mode so the picture bytes copied into the test folders stay exactly as in the
// sample.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test builds its own TestFolder; TearDown unloads, so a failed assertion inside a loop over
// builds still leaves no module loaded for the next test.
class ModelFileTest : public ::testing::Test {
  protected:
    void TearDown() override { unloadModule(); }

    // Event 1 runs the module's start-up; ending on "Initialization complete." shows the catalogue
    // led to a running module. An ASSERT here leaves only this helper, which is why callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void start(const TestFolder& folder, int32_t build = 0) {
        ASSERT_TRUE(loadModuleFor(build, folder.loaderDir()));
        tremixDeliverEvent(1);
        ASSERT_EQ(tremixLog().back(), "Initialization complete.");
    }

    // Asks for file `file` of archive `archive` as the game would. The log size taken first lets
    // logFrom return only the lines this read added; the console text is captured and dropped.
    ParvexRead read(uint32_t archive, uint32_t file, Lines* log = nullptr) {
        const size_t logged = tremixLog().size();
        tremixConsoleBegin();
        ParvexRead result = parvexGameRead(archive, file);
        tremixConsoleEnd();
        if (log)
            *log = logFrom(logged);
        return result;
    }

    void select(int32_t ball) { ASSERT_TRUE(selectBall(ball)); }

    // The game loads ball `ball` at its call point (32-bit build): the file
    // id the patched code pushes, and the module's log lines meanwhile.
    uint32_t loadBall(int32_t build, uint32_t ball, Lines* log) {
        // The call points differ between builds, so they are looked up on each call.
        const SimGameSites sites = simGameSites(build);
        const size_t logged = tremixLog().size();
        // eax holds the ball number and ecx the game object, with the stack at its top, in
        // SimCpu's order eax, ebx, ecx, edx, esi, edi, ebp, esp, eflags.
        SimCpu in{ball, 0, 0x01985000, 0, 0, 0, 0, SimGameStackTop, 0x202};
        SimCpu out{};
        tremixConsoleBegin();
        EXPECT_TRUE(simGameRun(sites.ballLoadCallPoint, in, &out));
        tremixConsoleEnd();
        *log = logFrom(logged);
        // The patched code pushes the file id one word above the return address at esp.
        return simGameRead32(out.esp + 4);
    }
};

// The same loader folder twice, with every name as the module writes it and
// with other cases; a third without pictures shows that they were read.
TEST_F(ModelFileTest, NamesFoundWhateverTheCase) {
    // Map entries are 1-based, so select(1) below picks entry 2, Winter Orange.
    const std::string map = "[ball]\nball.count = 2\n[ball name]\n1 = Classic\n2 = Winter Orange\n";
    const std::string names = "1,Leather\n";
    struct Layout {
        const char* balls;
        const char* map;
        const char* names;
        const char* classic;
        const char* winter;
        const char* model;
        const char* preview;
        bool pictures;
    };
    // The first layout spells every name as the module writes it, the second changes the case of
    // every part, and the third stores the pictures as none.png, so no preview.png exists.
    const Layout layouts[] = {
        {"GDB/balls/", "map.txt", "balls.txt", "Classic/", "Winter Orange/", "ball.bin", "preview.png", true},
        {"gdb/Balls/", "Map.TXT", "Balls.txt", "CLASSIC/", "winter orange/", "Ball.BIN", "Preview.png", true},
        {"GDB/balls/", "map.txt", "balls.txt", "Classic/", "Winter Orange/", "ball.bin", "none.png", false},
    };
    std::vector<std::vector<uint8_t>> previews;
    std::vector<std::vector<uint8_t>> lists;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.balls + std::string(layout.classic) + layout.model);
        TestFolder folder;
        const std::string balls = layout.balls;
        folder.write(balls + layout.map, map);
        folder.write(balls + layout.names, names);
        folder.write(balls + layout.classic + layout.model, "classic model");
        folder.write(balls + layout.winter + layout.model, "winter model");
        folder.write(balls + layout.classic + layout.preview, fileText(Sample + "Classic/preview.png"));
        folder.write(balls + layout.winter + layout.preview, fileText(Sample + "Winter Orange/preview.png"));
        ASSERT_NO_FATAL_FAILURE(start(folder));
        const Lines& log = tremixLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "Ball count : 2\n"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "Balls-map (" + folder.loaderDir() + "GDB\\balls\\balls.txt) read"),
                  log.end());

        select(1);
        // Selection 1 is map entry 2, so archive 11 file 0 must be served from the Winter Orange
        // folder's model.
        const ParvexRead model = read(11, 0);
        EXPECT_TRUE(model.answered);
        EXPECT_EQ(std::string(model.bytes.begin(), model.bytes.end()), "winter model");
        // Files 36 and 34 are kept per layout and compared after the loop.
        const ParvexRead preview = read(11, 36);
        const ParvexRead list = read(11, 34);
        ASSERT_TRUE(preview.answered);
        ASSERT_TRUE(list.answered);
        previews.push_back(preview.bytes);
        lists.push_back(list.bytes);
        unloadModule();
    }
    // Layout 1 equal to layout 0 shows that mixed-case names were found; layout 2 differing shows
    // that the preview pictures really reach the result.
    EXPECT_EQ(previews[1], previews[0]) << "the same pictures, found under other cases";
    EXPECT_NE(previews[2], previews[0]) << "without the pictures the textures differ";
    EXPECT_EQ(lists[1], lists[0]);
}

TEST_F(ModelFileTest, NamesFoundWhateverTheCaseByTheHooks) {
    if (!simGameCanRun())
        GTEST_SKIP() << "the game's 32-bit code runs only in the i386 build";
    TestFolder folder;
    // Only the map names ball 1, in lower case, while the folder on disk is "Classic" under
    // "gdb/BALLS" with "Ball.Bin".
    folder.write("gdb/BALLS/MAP.TXT", "[ball]\nball.count = 2\n[ball name]\n1 = classic\n");
    folder.write("gdb/BALLS/Classic/Ball.Bin", "classic model");
    for (int32_t build : {0, 1}) {
        SCOPED_TRACE(build);
        ASSERT_NO_FATAL_FAILURE(start(folder, build));
        Lines log;
        EXPECT_EQ(loadBall(build, 0, &log), 0x0B000000u) << "archive 11, file 0: the module's model";
        // Game ball 0 maps to entry 1. The logged path keeps the module's own spelling, yet the
        // check still finds the file despite the different case on disk.
        EXPECT_EQ(log, Lines{"FileExists:: " + folder.loaderDir() + "GDB\\balls\\classic\\ball.bin"});
        EXPECT_EQ(loadBall(build, 1, &log), 0x0B000011u) << "ball 2 has no folder";
        unloadModule();
    }
}

// The game cannot load a model of 0 bytes: the module lets it play its own
// ball, says why, and declines a read of the model file.
TEST_F(ModelFileTest, EmptyModelIsNoModel) {
    TestFolder folder;
    // Game ball 0 maps to Empty and game ball 1 to Full.
    folder.write("GDB/balls/map.txt", "[ball]\nball.count = 2\n[ball name]\n1 = Empty\n2 = Full\n");
    folder.write("GDB/balls/Empty/ball.bin", "");
    folder.write("GDB/balls/Full/ball.bin", "m");
    const std::string empty = folder.loaderDir() + "GDB\\balls\\Empty\\ball.bin";
    for (int32_t build : {0, 1}) {
        SCOPED_TRACE(build);
        ASSERT_NO_FATAL_FAILURE(start(folder, build));
        Lines log;
        // The hooks run only where the 32-bit game code can run; the archive reads below run in
        // every build.
        if (simGameCanRun()) {
            EXPECT_EQ(loadBall(build, 0, &log), 0x0B000011u) << "archive 11, file 17: the game's own ball";
            EXPECT_EQ(log,
                      (Lines{"FileExists:: " + empty, "Ball model is empty, the game's own ball is used: " + empty}));
            EXPECT_EQ(loadBall(build, 1, &log), 0x0B000000u) << "a model of one byte is a model";
        }
        select(0);
        const ParvexRead model = read(11, 0, &log);
        EXPECT_FALSE(model.answered);
        // Even when the model is empty, selecting logs the path and tries the open, and the read
        // is then not answered.
        EXPECT_EQ(log, (Lines{"Select ball : 0 -> " + empty, "OpenFileIfExists:: " + empty}));
        select(1);
        EXPECT_TRUE(read(11, 0).answered);
        unloadModule();
    }
}

}  // namespace
