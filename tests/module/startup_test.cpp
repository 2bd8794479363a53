// The module's entry point and start-up, run as the loader runs them: the
// built module loaded into the simulated host and game.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host_contract.h"
#include "game/game.h"
#include "platform/platform_test_seam.h"
#include "support/module_run.h"
#include "support/test_folder.h"

namespace {

using Lines = std::vector<std::string>;

// Logged at every unload and after any refused load, so most expected logs end with it.
const char* const Refusal = "Shutting down this module...";

class StartupTest : public ::testing::Test {
  protected:
    void TearDown() override { unloadModule(); }

    // A loader folder whose catalogue offers `count` balls.
    void writeCatalogue(int count) {
        // Only the [ball] section is written, so every ball keeps its default name.
        folder.write("GDB/balls/map.txt", "[ball]\nball.count = " + std::to_string(count) + "\n");
    }

    // The path as the module logs it: the loader directory followed by backslash-separated parts.
    std::string mapPath() const { return folder.loaderDir() + "GDB\\balls\\map.txt"; }

    TestFolder folder;
};

// Builds 0 and 1 load without logging anything, hook event 1 exactly once, and log only the
// refusal line at unload.
TEST_F(StartupTest, AcceptsBothSupportedBuilds) {
    for (int32_t build : {0, 1}) {
        SCOPED_TRACE(build);
        ASSERT_TRUE(loadModuleFor(build, folder.loaderDir()));
        EXPECT_TRUE(tremixLog().empty());
        EXPECT_EQ(tremixHookedCount(1), 1);
        unloadModule();
        EXPECT_EQ(tremixLog(), Lines{Refusal});
    }
}

TEST_F(StartupTest, RefusesOtherBuildsWithTwoLines) {
    // 256 has the low byte 0: the whole 32-bit value is compared.
    for (int32_t build : {2, 256, -1, 0x100000}) {
        SCOPED_TRACE(build);
        // A refused build also leaves event 1 unhooked.
        EXPECT_FALSE(loadModuleFor(build, folder.loaderDir()));
        EXPECT_EQ(tremixLog(), (Lines{"Sorry, your game version isn't supported!", Refusal}));
        EXPECT_EQ(tremixHookedCount(1), 0);
    }
}

TEST_F(StartupTest, LoaderVersionCheck) {
    struct Case {
        int32_t version;
        bool accepted;
    };
    // The cases bracket the lowest accepted value, 0x000C0002: 0x000C0001, 0x000C0000 and
    // 0x000B0009 fail. 0x7FFFFFFF passes while -1 and INT32_MIN fail, so the comparison is signed;
    // unsigned, -1 would pass.
    const Case cases[] = {
        {0x000C0002, true},  {0x000C0003, true},  {0x000D0000, true}, {0x7FFFFFFF, true}, {0x000C0001, false},
        {0x000B0009, false}, {0x000C0000, false}, {-1, false},        {INT32_MIN, false}, {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The third argument is the loader version reported to the module.
        EXPECT_EQ(loadModuleFor(0, folder.loaderDir(), c.version), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(tremixLog().empty());
        } else {
            EXPECT_EQ(tremixLog(), (Lines{"ERROR: This module requires tremix.dll 12.2.0 or newer.", Refusal}));
        }
        unloadModule();
    }
}

// The record is read by offset: the id as a 32-bit value at byte 0, the UTF-16 name from byte 4,
// the short name from 8196 and the debug flag at 16388. `debug` starts at 1, so the expected 0 can
// only come from the record.
TEST_F(StartupTest, RegistersItsDescriptor) {
    ASSERT_TRUE(loadModuleFor(1, folder.loaderDir()));
    const uint8_t* record = static_cast<const uint8_t*>(tremixRegisteredDescriptor());
    ASSERT_NE(record, nullptr);
    uint32_t id = 0;
    uint32_t debug = 1;
    memcpy(&id, record, 4);
    memcpy(&debug, record + 16388, 4);
    EXPECT_EQ(id, 111u);
    EXPECT_EQ(debug, 0u);
    EXPECT_EQ(tremixUtf16ToUtf8(reinterpret_cast<const char16_t*>(record + 4)), "Quindral Module 13.0.1.0");
    EXPECT_EQ(tremixUtf16ToUtf8(reinterpret_cast<const char16_t*>(record + 8196)), "QUINDRAL");
}

// Without map.txt the count is 0 and the preview sizes take the defaults 512 and 128. Start-up
// then stops before writing to the game, requesting hooks or adding the archive callback, while
// the delivery still reports that it reached the module.
TEST_F(StartupTest, NoCatalogueLeavesTheModuleIdleAndTheGameUntouched) {
    for (int32_t build : {0, 1}) {
        SCOPED_TRACE(build);
        ASSERT_TRUE(loadModuleFor(build, folder.loaderDir()));
        std::vector<uint8_t> before = simGameSnapshot();
        EXPECT_EQ(tremixDeliverEvent(1), 1);
        EXPECT_EQ(tremixLog(), (Lines{"Initializing Quindral Module", "Ball ini config :  " + mapPath() + "\n",
                                      "Ball count : 0\n", "Ball preview width : 512\n", "Ball preview heigh : 128\n",
                                      "Ball not found! unload quindral."}));
        EXPECT_TRUE(simGameDifferences(before).empty());
        EXPECT_TRUE(tremixHookRequests().empty());
        EXPECT_EQ(parvexCallbackCount(), 0);
        // Idle, yet still loaded until the process ends.
        EXPECT_TRUE(tremixModuleLoaded());
        unloadModule();
    }
}

TEST_F(StartupTest, ZeroBallsStopsAfterTheCatalogueLines) {
    // A catalogue that states 0 balls gives the same six lines as a missing one.
    writeCatalogue(0);
    ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
    tremixDeliverEvent(1);
    ASSERT_FALSE(tremixLog().empty());
    EXPECT_EQ(tremixLog().front(), "Initializing Quindral Module");
    EXPECT_EQ(tremixLog().back(), "Ball not found! unload quindral.");
    EXPECT_EQ(tremixLog().size(), 6u);
}

TEST_F(StartupTest, RunsOnceFirstLineToLastLine) {
    writeCatalogue(2);
    ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
    EXPECT_EQ(tremixDeliverEvent(1), 1);
    const Lines log = tremixLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "Initializing Quindral Module");
    EXPECT_EQ(log.back(), "Initialization complete.");
    // Index 0 is the "Initializing" line and index 1 the config path, so the count is third.
    EXPECT_EQ(log[2], "Ball count : 2\n");
    // It unhooked itself: a second event 1 does not reach it.
    EXPECT_EQ(tremixHookedCount(1), 0);
    EXPECT_EQ(tremixDeliverEvent(1), 0);
    EXPECT_EQ(tremixLog(), log);
}

TEST_F(StartupTest, FullStartUpLog) {
    // With a count of 2 the list has three slots, 0 to 2. Slot 1 takes the map's "Gold" and the
    // others are named "Ball NNN" after their index. preview.width overrides the default while the
    // height stays at 128.
    folder.write("GDB/balls/map.txt", "[ball]\nball.count=2\npreview.width=256\n[ball name]\n1=Gold\n");
    folder.write("GDB/balls/balls.txt", "1,Golden Ball\n");
    ASSERT_TRUE(loadModuleFor(1, folder.loaderDir()));
    tremixDeliverEvent(1);
    const std::string names = folder.loaderDir() + "GDB\\balls\\balls.txt";
    EXPECT_EQ(tremixLog(), (Lines{"Initializing Quindral Module", "Ball ini config :  " + mapPath() + "\n",
                                  "Ball count : 2\n", "Ball preview width : 256\n", "Ball preview heigh : 128\n",
                                  "Ball 0 : Ball 000\n", "Ball 1 : Gold\n", "Ball 2 : Ball 002\n",
                                  "Balls-map (" + names + ") read", "Initialization complete."}));
    // Every patch, the callback and the three hooks came between the two.
    EXPECT_EQ(tremixHookRequests().size(), 3u);
    EXPECT_EQ(parvexCallbackCount(), 1);
}

TEST_F(StartupTest, ReadsItsFilesWhileAnEditorHoldsThemOpenForWriting) {
    // A modder with map.txt open in an editor, or balls.txt in a spreadsheet,
    // that holds the file for writing (and lets others read and write).
    folder.write("GDB/balls/map.txt", "[ball]\nball.count=2\n[ball name]\n1=Gold\n");
    folder.write("GDB/balls/balls.txt", "1,Golden Ball\n");
    // Both files are held open for writing before the load. The expected lines can appear only if
    // the module's own opens tolerate another writer; the holds are released only after start-up.
    void* map = simOsHoldForWriting((folder.path() / "GDB/balls/map.txt").u8string());
    void* names = simOsHoldForWriting((folder.path() / "GDB/balls/balls.txt").u8string());
    ASSERT_NE(map, nullptr);
    ASSERT_NE(names, nullptr);
    ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
    tremixDeliverEvent(1);
    simOsReleaseHeld(map);
    simOsReleaseHeld(names);
    const Lines log = tremixLog();
    EXPECT_EQ(log[2], "Ball count : 2\n");
    EXPECT_NE(std::find(log.begin(), log.end(), "Ball 1 : Gold\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Balls-map (" + folder.loaderDir() + "GDB\\balls\\balls.txt) read"),
              log.end());
    EXPECT_EQ(log.back(), "Initialization complete.");
}

TEST_F(StartupTest, LoaderFolderTooLongForTheCataloguePath) {
    // 1024 units hold the whole path or nothing: this folder alone takes 1100.
    std::string longDir = folder.loaderDir() + std::string(1100, 'd') + "\\";
    // The load itself succeeds; only start-up gives up, and it logs the path error in place of the
    // config, count and preview lines.
    ASSERT_TRUE(loadModuleFor(0, longDir));
    tremixDeliverEvent(1);
    EXPECT_EQ(tremixLog(),
              (Lines{"Initializing Quindral Module", "Ball ini config : loader path too long, catalogue not read\n",
                     "Ball not found! unload quindral."}));
}

TEST_F(StartupTest, LoadsAndUnloadsRepeatedly) {
    // Static objects are built and destroyed at each load: the served ball
    // list of one round is released at its unload and never seen again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        writeCatalogue(round + 1);
        // round % 2 alternates between builds 0 and 1.
        ASSERT_TRUE(loadModuleFor(round % 2, folder.loaderDir()));
        tremixDeliverEvent(1);
        EXPECT_EQ(tremixLog().back(), "Initialization complete.");
        EXPECT_EQ(tremixLog()[2], "Ball count : " + std::to_string(round + 1) + "\n");
        ParvexRead list = parvexGameRead(11, 34);
        ASSERT_TRUE(list.answered);
        ASSERT_GE(list.bytes.size(), 16u);
        uint32_t payload = 0;
        // The word at byte 12 of file 34 must follow this round's count: 1 ball gives 20 + 72 = 92
        // in round 0, and 3 balls give 236 in round 2.
        memcpy(&payload, list.bytes.data() + 12, 4);
        EXPECT_EQ(payload, 20u + 72u * (round + 1)) << "a list built for this round's catalogue";
        size_t lines = tremixLog().size();
        unloadModule();
        // A round that started up logs the buffers' release after the refusal line.
        EXPECT_EQ(logFrom(lines), (Lines{Refusal, "buffers deallocated."}));
    }
}

TEST_F(StartupTest, NoHostRecordAtAttachRefusesTheLoad) {
    // The flag is cleared before the assertions so that a failure cannot leave it set for later
    // tests.
    tremixSetHostInfoMissing(true);
    const bool loaded = loadModuleFor(0, folder.loaderDir());
    tremixSetHostInfoMissing(false);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(tremixLog(), (Lines{"The loader gave no host information: this module stays unloaded", Refusal}));
    EXPECT_EQ(tremixHookedCount(1), 0);
}

// Here the load has already succeeded, and only start-up finds the record missing: the catalogue
// is skipped and the game and hooks stay untouched.
TEST_F(StartupTest, NoHostRecordAtStartUpSkipsTheCatalogue) {
    writeCatalogue(2);
    ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
    std::vector<uint8_t> before = simGameSnapshot();
    tremixSetHostInfoMissing(true);
    tremixDeliverEvent(1);
    tremixSetHostInfoMissing(false);
    EXPECT_EQ(tremixLog(), (Lines{"Initializing Quindral Module",
                                  "Ball ini config : the loader gave no host information, catalogue not read\n",
                                  "Ball not found! unload quindral."}));
    EXPECT_TRUE(simGameDifferences(before).empty());
    EXPECT_TRUE(tremixHookRequests().empty());
}

// Every host-visible event of a load and start-up, in order: the calls into
// both hosts, each write into the game (with BallFileId as it stands then)
// and each file opened.
class StartupJournal {
  public:
    // Both hosts report each call to onCall with this journal as context. The destructor clears
    // all three observers so that no callback reaches a destroyed journal.
    StartupJournal() {
        tremixObserveCalls(&StartupJournal::onCall, this);
        parvexObserveCalls(&StartupJournal::onCall, this);
    }
    ~StartupJournal() {
        tremixObserveCalls(nullptr, nullptr);
        parvexObserveCalls(nullptr, nullptr);
        moduleObservePlatform(nullptr);
    }
    // Once the module is loaded: its writes into the game and its file opens.
    // The shared object shows BallFileId; the DLL does not, so there the
    // module's image is kept at each write, and BallFileId is read from those
    // copies once patch C3 has named it (finish).
    bool watchModule() {
        // Returns false only when neither the exported value nor the module's image can be found.
        // The observer lists the context, then the patch and open callbacks.
        ballFileId = static_cast<const uint32_t*>(moduleSymbol("BallFileId"));
        if (!ballFileId && !simOsModuleImage(tremixModuleLibrary(), &image, &imageLength))
            return false;
        const PlatformTestObserver observer = {this, &StartupJournal::onPatch, &StartupJournal::onOpening};
        return moduleObservePlatform(&observer);
    }
    // After start-up, with the address patch C3 wrote at `c3`.
    void finish(uint32_t c3) {
        // The four bytes at `c3` are the address of BallFileId that patch C3 wrote.
        const uintptr_t address = simGameRead32(c3);
        for (const Pending& p : pending) {
            uint32_t value = 0xFFFFFFFF;  // not in the module's image
            // The value is copied only when all four bytes lie inside the image; each pending line
            // takes it from the copy made at its own write, so it shows BallFileId as it stood
            // then.
            if (address >= uintptr_t(image) && address + 4 <= uintptr_t(image) + imageLength)
                memcpy(&value, p.image.data() + (address - uintptr_t(image)), 4);
            events[p.event] += hex(value);
        }
        // Cleared so that a second finish appends nothing.
        pending.clear();
    }

    Lines events;

  private:
    // The index of a patch line still missing its value, and the module's image as it was at that
    // write.
    struct Pending {
        size_t event;
        std::vector<uint8_t> image;
    };
    static std::string hex(uint32_t value) {
        char text[16];
        snprintf(text, sizeof text, "0x%08X", unsigned(value));
        return text;
    }
    static void onCall(void* context, const std::string& call) {
        static_cast<StartupJournal*>(context)->events.push_back(call);
    }
    // Writes the target and width. When BallFileId cannot be read directly, the line is left open
    // and a full image copy is saved for finish.
    static void onPatch(void* context, uintptr_t target, size_t width) {
        StartupJournal* journal = static_cast<StartupJournal*>(context);
        char text[80];
        snprintf(text, sizeof text, "patch 0x%08X %u BallFileId=", unsigned(target), unsigned(width));
        journal->events.push_back(text);
        if (journal->ballFileId) {
            journal->events.back() += hex(*journal->ballFileId);
        } else {
            journal->pending.push_back({journal->events.size() - 1,
                                        std::vector<uint8_t>(journal->image, journal->image + journal->imageLength)});
        }
    }

    const uint32_t* ballFileId = nullptr;
    const uint8_t* image = nullptr;
    size_t imageLength = 0;
    std::vector<Pending> pending;

    static void onOpening(void* context, const char16_t* path) {
        static_cast<StartupJournal*>(context)->events.push_back("open " + tremixUtf16ToUtf8(path));
    }
};

// Builds the same text as onPatch plus finish, so expected and recorded lines compare exactly.
std::string patch(uint32_t target, unsigned width, uint32_t ballFileId) {
    char text[80];
    snprintf(text, sizeof text, "patch 0x%08X %u BallFileId=0x%08X", target, width, ballFileId);
    return text;
}

// Mirrors the line the host logs for a call-point hook request, with the rest of the request
// appended as given.
std::string hookRequest(uint32_t address, const char* rest) {
    char text[64];
    snprintf(text, sizeof text, "HookCallPoint 0x%08X %s", address, rest);
    return text;
}

TEST_F(StartupTest, HostVisibleEventsFollowTheThirteenSteps) {
    folder.write("GDB/balls/map.txt", "[ball]\nball.count=1\n");
    folder.write("GDB/balls/balls.txt", "1,Golden Ball\n");
    const std::string names = folder.loaderDir() + "GDB\\balls\\balls.txt";
    for (int32_t build : {0, 1}) {
        SCOPED_TRACE(build);
        const SimGameSites g = simGameSites(build);
        // The journal exists before the load, so the attach calls are recorded. watchModule must
        // follow the load because it needs the loaded module's symbol or image.
        StartupJournal journal;
        ASSERT_TRUE(loadModuleFor(build, folder.loaderDir()));
        ASSERT_TRUE(journal.watchModule());
        tremixDeliverEvent(1);
        const uint32_t s = g.ballListIdSite, p = g.previewIdSite, c = g.ballLoadCallPoint;
        // C3 writes at c + 19, as its patch line below shows. finish must run before the
        // comparison so that every patch line carries its value.
        journal.finish(c + 19);
        const Lines expected = {
            // Attach.
            "RegisterTModule", "getPesInfo", "GetLoaderVersion", "hookFunction 1",
            // 1, 2 (3, the embedded files, is not seen by the hosts).
            "unhookFunction 1", "_LogX Initializing Quindral Module",
            // 4, 5: the catalogue.
            "getPesInfo", "_LogX Ball ini config :  " + mapPath() + "\n", "open " + mapPath(), "_LogX Ball count : 1\n",
            "_LogX Ball preview width : 512\n", "_LogX Ball preview heigh : 128\n", "_LogX Ball 0 : Ball 000\n",
            "_LogX Ball 1 : Ball 001\n",
            // 6: A1, A2, A3, A4, B.
            patch(s + 1, 2, 0), patch(s - 57, 2, 0), patch(s + 4, 1, 0), patch(s - 54, 1, 0), patch(p, 2, 0),
            // 7, 8.
            "parvexAddCallback", hookRequest(c, "3 13 0"),
            // 9: C1, BallFileId set, C2, C3.
            patch(c + 10, 7, 0), patch(c + 17, 2, 0x0B000000), patch(c + 19, 4, 0x0B000000),
            // 10, 11.
            hookRequest(g.selectionCallPoint, "3 0 1"), hookRequest(g.ballTableCallPoint, "3 2 0"),
            // 12: the names file.
            "getPesInfo", "open " + names, "_LogX Balls-map (" + names + ") read",
            // 13.
            "_LogX Initialization complete."};
        EXPECT_EQ(journal.events, expected);
        unloadModule();
    }
}

}  // namespace
