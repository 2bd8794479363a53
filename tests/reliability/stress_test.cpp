// Reads of the ball list, the preview file and the ball model from eight
// threads at once while other threads change the selected ball: every served
// ball list and preview file must equal a single-threaded read byte for byte,
// and every served model must be the ball.bin of one of the balls selected.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "png_fixture.h"
#include "support/module_run.h"
#include "support/test_folder.h"
#include "support/test_thread.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int Balls = 6;
constexpr int Readers = 8;
constexpr int ReadsPerThread = 30;
constexpr int MinSelections = 1000;
// The balls the selecting threads choose from (0-based); the others have
// models too, so serving one of them would show.
const int32_t Chosen[] = {1, 3, 4};

std::string modelOf(int ball) {
    return "model of ball " + std::to_string(ball) + std::string(size_t(100 + 37 * ball), char('a' + ball));
}

std::string previewOf(int ball) {
    PngFixture f;
    f.width = 8;
    f.height = 8;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    f.palette = {png_color{uint8_t(ball), 2, 3}, png_color{200, 100, uint8_t(50 + ball)}};
    for (int i = 0; i < 64; ++i)
        f.samples.push_back(static_cast<uint16_t>((i + ball) % 2));
    const Bytes png = encodePng(f);
    return std::string(png.begin(), png.end());
}

class StressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string map = "[ball]\nball.count=" + std::to_string(Balls) + "\npreview.width=8\npreview.heigh=8\n";
        for (int ball = 0; ball < Balls; ++ball) {
            char folderName[16];
            snprintf(folderName, sizeof folderName, "Ball %03d", ball + 1);
            folder.write(std::string("GDB/balls/") + folderName + "/ball.bin", modelOf(ball));
            folder.write(std::string("GDB/balls/") + folderName + "/preview.png", previewOf(ball));
        }
        folder.write("GDB/balls/ball_random.png", previewOf(9));
        folder.write("GDB/balls/map.txt", map);
    }
    void TearDown() override { unloadModule(); }

    void start() {
        ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
        tremixDeliverEvent(1);
        ASSERT_EQ(tremixLog().back(), "Initialization complete.");
        // The shared object shows SelectedBall, which threads of the test
        // then change directly; the DLL does not, and there only the game's
        // own selection hook changes it.
        selected = static_cast<int32_t*>(moduleSymbol("SelectedBall"));
        if (selected) {
            __atomic_store_n(selected, Chosen[0], __ATOMIC_SEQ_CST);
        } else {
            ASSERT_TRUE(simGameCanRun());
            ASSERT_TRUE(select(Chosen[0]));
        }
    }

    // The game's selection call point with `ball` in ebp.
    static bool select(int32_t ball) {
        SimCpu in{};
        in.ebp = static_cast<uint32_t>(ball);
        in.esp = SimGameStackTop;
        in.eflags = 0x202;
        SimCpu out{};
        return simGameRun(simGameSites(0).selectionCallPoint, in, &out) && out.ebp == in.ebp;
    }

    TestFolder folder;
    int32_t* selected = nullptr;
};

TEST_F(StressTest, ConcurrentReadsWhileTheSelectionChanges) {
    // The reference: one thread, a fresh module.
    start();
    tremixConsoleBegin();
    const Bytes ballList = parvexGameRead(11, 34).bytes;
    const Bytes previews = parvexGameRead(11, 36).bytes;
    tremixConsoleEnd();
    ASSERT_FALSE(ballList.empty());
    ASSERT_FALSE(previews.empty());
    unloadModule();

    // Again from empty caches, with every thread starting at once.
    start();
    std::atomic<bool> go{false};
    std::atomic<bool> readersDone{false};
    std::atomic<int> listMismatches{0}, previewMismatches{0}, modelMismatches{0}, unanswered{0}, reads{0};
    std::atomic<int> selections{0};

    auto reader = [&](int index) {
        while (!go.load())
            simOsYield();
        // At least ReadsPerThread reads, and more until the selection has
        // changed often enough to interleave with them.
        for (int i = 0; i < ReadsPerThread || (selections.load() < MinSelections && i < 20 * ReadsPerThread); ++i) {
            const uint32_t files[3] = {34, 36, 0};
            const uint32_t file = files[(i + index) % 3];
            ParvexRead read = parvexGameRead(11, file);
            reads.fetch_add(1);
            if (!read.answered || !read.handleValid) {
                unanswered.fetch_add(1);
                continue;
            }
            if (file == 34 && read.bytes != ballList)
                listMismatches.fetch_add(1);
            if (file == 36 && read.bytes != previews)
                previewMismatches.fetch_add(1);
            if (file == 0) {
                const std::string model(read.bytes.begin(), read.bytes.end());
                bool known = false;
                for (int32_t ball : Chosen)
                    known = known || model == modelOf(ball);
                if (!known)
                    modelMismatches.fetch_add(1);
            }
        }
    };
    auto selector = [&](uint32_t seed) {
        std::mt19937 random(seed);
        while (!go.load())
            simOsYield();
        while (!readersDone.load()) {
            __atomic_store_n(selected, Chosen[random() % 3], __ATOMIC_SEQ_CST);
            selections.fetch_add(1);
        }
    };
    // Where the game's 32-bit code runs, its own selection hook runs too,
    // from one thread only: the simulated game has one CPU block.
    auto gameThread = [&](uint32_t seed) {
        std::mt19937 random(seed);
        while (!go.load())
            simOsYield();
        while (!readersDone.load()) {
            if (!select(Chosen[random() % 3])) {
                modelMismatches.fetch_add(1000);
                return;
            }
            selections.fetch_add(1);
        }
    };

    tremixConsoleBegin();
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int i = 0; i < Readers; ++i)
        threads.emplace_back(new TestThread([&, i] { reader(i); }));
    std::vector<std::unique_ptr<TestThread>> selectors;
    if (selected) {
        for (uint32_t seed : {1u, 2u})
            selectors.emplace_back(new TestThread([&, seed] { selector(seed); }));
    }
    if (simGameCanRun())
        selectors.emplace_back(new TestThread([&] { gameThread(3u); }));
    go.store(true);
    for (std::unique_ptr<TestThread>& t : threads)
        t->join();
    readersDone.store(true);
    for (std::unique_ptr<TestThread>& t : selectors)
        t->join();
    tremixConsoleEnd();

    printf("%d reads on %d threads, %d selections (the game's hook ran: %s)\n", reads.load(), Readers,
           selections.load(), simGameCanRun() ? "yes" : "no");
    EXPECT_GE(reads.load(), Readers * ReadsPerThread);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_EQ(listMismatches.load(), 0);
    EXPECT_EQ(previewMismatches.load(), 0);
    EXPECT_EQ(modelMismatches.load(), 0);
    EXPECT_GT(selections.load(), 0);
    // Built once each, however many threads asked first.
    int builds = 0;
    for (const std::string& line : tremixLog())
        builds += line.rfind("Ball preview added : ", 0) == 0;
    EXPECT_EQ(builds, Balls + 1);
}

// A game thread fills its ball table from the moment the ball-table hook is
// in place, while start-up still reads balls.txt: each fill must find no
// names or all of them, never a map being filled (and ThreadSanitizer, in
// the tsan build, must see the map handed over whole).
TEST_F(StressTest, BallTableFilledWhileStartUpPublishesTheNames) {
    std::string names;
    for (int ball = 1; ball <= Balls; ++ball)
        names += std::to_string(ball) + ",Name " + std::to_string(ball) + "\n";
    // Numbers beyond the catalogue, so that the map grows through rehashes.
    for (int number = 1000; number < 1500; ++number)
        names += std::to_string(number) + ",extra\n";
    folder.write("GDB/balls/balls.txt", names);
    ASSERT_TRUE(loadModuleFor(0, folder.loaderDir()));
    typedef int32_t (*AfsReadBallsFn)(uint8_t*);
    AfsReadBallsFn afsReadBalls = reinterpret_cast<AfsReadBallsFn>(moduleSymbol("afsReadBalls"));
    ASSERT_NE(afsReadBalls, nullptr);

    struct HookSignal {
        std::string request;
        std::atomic<bool> installed{false};
    } signal;
    char request[64];
    snprintf(request, sizeof request, "HookCallPoint 0x%08X 3 2 0", simGameSites(0).ballTableCallPoint);
    signal.request = request;
    tremixObserveCalls(
        [](void* context, const std::string& call) {
            HookSignal* s = static_cast<HookSignal*>(context);
            if (call == s->request)
                s->installed.store(true, std::memory_order_release);
        },
        &signal);

    const uint32_t table = 0x01986000;  // in the game's data pages
    std::atomic<bool> done{false};
    std::atomic<int> fills{0}, partial{0};
    TestThread game([&] {
        while (!signal.installed.load(std::memory_order_acquire))
            simOsYield();
        while (!done.load()) {
            uint8_t record[72] = {'o', 'r', 'i', 'g'};
            for (int i = 0; i < Balls; ++i)
                simGameWrite(table + 72 * i, record, sizeof record);
            afsReadBalls(reinterpret_cast<uint8_t*>(uintptr_t(table)));
            int named = 0;
            for (int i = 0; i < Balls; ++i) {
                char name[8] = {};
                simGameRead(table + 72 * i, name, 7);
                named += strcmp(name, "orig") != 0;
            }
            if (named != 0 && named != Balls)
                partial.fetch_add(1);
            fills.fetch_add(1);
        }
    });
    tremixDeliverEvent(1);
    // Some fills after start-up too.
    const int atEnd = fills.load();
    while (fills.load() < atEnd + 5)
        simOsYield();
    done.store(true);
    game.join();
    tremixObserveCalls(nullptr, nullptr);

    EXPECT_EQ(tremixLog().back(), "Initialization complete.");
    EXPECT_EQ(partial.load(), 0);
    for (int i = 0; i < Balls; ++i) {
        char name[65] = {};
        simGameRead(table + 72 * i, name, 64);
        EXPECT_EQ(std::string(name), "Name " + std::to_string(i + 1));
    }
}

}  // namespace
