// quindral-check over the two sample loader folders and small fixtures: its
// findings are read from its JSON report (kind, file, line, ball).
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "json_value.h"
#include "support/test_folder.h"
#include "tool_run.h"

namespace {

// Root of the source tree, fixed when the tests are built; the sample loader folders lie under it.
const std::string Source = QUINDRAL_SOURCE_DIR;

// Exit status of the checker and its parsed JSON report.
struct CheckRun {
    int status;
    JsonValue report;
};

// Runs the checker with --json on the folder. If the output does not parse to a JSON object, the
// test fails with up to the first 2000 characters of the output.
CheckRun check(const std::string& folder) {
    const ToolRun tool = runTool(runCheck, {"--json", folder});
    const std::string& text = tool.out;
    CheckRun run{tool.status, JsonReader(text).document()};
    EXPECT_EQ(run.report.kind, JsonValue::Object) << text.substr(0, 2000);
    return run;
}

std::string describe(const JsonValue& f) {
    // A line or ball that is not a number (or, for the ball, a string) prints as "-", so null
    // fields still give a readable line.
    std::string line = f["line"].kind == JsonValue::Number ? std::to_string(int(f["line"].number)) : "-";
    std::string ball = f["ball"].kind == JsonValue::Number   ? std::to_string(int(f["ball"].number))
                       : f["ball"].kind == JsonValue::String ? f["ball"].text
                                                             : "-";
    return f["severity"].text + " " + f["kind"].text + " " + f["file"].text + ":" + line + " ball " + ball + ": " +
           f["message"].text;
}

// Every finding as one indented line, appended to failure messages so a failing case shows the
// whole report.
std::string allFindings(const CheckRun& run) {
    std::string out;
    for (const JsonValue& f : run.report["findings"].items)
        out += "  " + describe(f) + "\n";
    return out;
}

// One expected finding; line 0 and NoBall stand for JSON null, RandomEntry
// for "random"; an empty reason is not compared.
struct Expected {
    const char* kind;
    const char* file;
    int line;
    int ball;
    const char* reason;
};

bool matches(const JsonValue& f, const Expected& e) {
    if (f["kind"].text != e.kind || f["file"].text != e.file)
        return false;
    const JsonValue& line = f["line"];
    if (e.line == 0 ? line.kind != JsonValue::Null : (line.kind != JsonValue::Number || int(line.number) != e.line))
        return false;
    const JsonValue& ball = f["ball"];
    // Each ball test applies on its own. A nonnegative ball must equal the number, NoBall needs
    // null and RandomEntry the string "random".
    if (e.ball == NoBall && ball.kind != JsonValue::Null)
        return false;
    if (e.ball == RandomEntry && (ball.kind != JsonValue::String || ball.text != "random"))
        return false;
    if (e.ball >= 0 && (ball.kind != JsonValue::Number || int(ball.number) != e.ball))
        return false;
    // An empty reason matches any reason, including none.
    return e.reason[0] == 0 || f["reason"].text == e.reason;
}

// Each expected finding must match at least one finding. Order is not checked and extra findings
// are allowed; expectCauseFirst adds the order.
void expectFindings(const CheckRun& run, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
        bool found = false;
        for (const JsonValue& f : run.report["findings"].items)
            found = found || matches(f, e);
        EXPECT_TRUE(found) << "no " << e.kind << " at " << e.file << ":" << e.line << " ball " << e.ball << " "
                           << e.reason << "\nfindings:\n"
                           << allFindings(run);
    }
}

// Returns a pointer into run.report, valid only as long as run lives.
const JsonValue* findKind(const CheckRun& run, const std::string& kind) {
    for (const JsonValue& f : run.report["findings"].items) {
        if (f["kind"].text == kind)
            return &f;
    }
    return nullptr;
}

// Ball `i` of the report's table, or an empty value when there is none.
const JsonValue& ballOf(const CheckRun& run, size_t i) {
    // A static empty value, so a missing ball still gives a reference whose fields can be read,
    // e.g. ["status"].text yields an empty string.
    static const JsonValue none;
    const std::vector<JsonValue>& balls = run.report["balls"].items;
    return i < balls.size() ? balls[i] : none;
}

// The first finding of the kind, or an empty value when there is none.
const JsonValue& kindOf(const CheckRun& run, const std::string& kind) {
    // Same static fallback as in ballOf, so callers can index the result without checking for
    // null.
    static const JsonValue none;
    const JsonValue* found = findKind(run, kind);
    return found ? *found : none;
}

// The broken sample plants one fault per finding kind. The list gives each expected finding with
// its file, line and ball; the folder-missing entries carry the folder paths themselves.
TEST(CheckTest, BrokenSampleNamesEachPlantedFault) {
    const CheckRun run = check(Source + "/examples/broken");
    const char* map = "GDB/balls/map.txt";
    const char* names = "GDB/balls/balls.txt";
    expectFindings(run, {
                            {"utf8-mark", map, 1, NoBall, ""},
                            {"outside-section", map, 2, NoBall, ""},
                            {"preview-square", map, 5, NoBall, ""},
                            {"preview-height-key", map, 6, NoBall, ""},
                            {"folder-key-unread", map, 12, NoBall, ""},
                            {"folder-beyond-count", map, 22, NoBall, ""},
                            {"folder-default", map, 0, 1, ""},
                            {"folder-missing", "GDB/balls/Ball 001", 0, 1, ""},
                            {"folder-missing", "GDB/balls/Winter Orange ; the orange one", 0, 2, ""},
                            {"folder-name-not-8bit", map, 0, 3, ""},
                            {"folder-name-cut", map, 0, 4, ""},
                            {"folder-default", map, 0, 5, ""},
                            {"model-missing", "GDB/balls/No Model/ball.bin", 0, 6, ""},
                            {"preview-missing", "GDB/balls/No Preview/preview.png", 0, 7, ""},
                            {"preview-grey", "GDB/balls/True Colour/preview.png", 0, 8, "true-colour"},
                            {"preview-grey", "GDB/balls/RGBA/preview.png", 0, 9, "rgba"},
                            {"preview-grey", "GDB/balls/One Bit/preview.png", 0, 10, "one-bit"},
                            {"preview-grey", "GDB/balls/Composited/preview.png", 0, 11, "composited"},
                            {"preview-grey", "GDB/balls/Corrupt/preview.png", 0, 12, "decode-error"},
                            {"preview-clipped", "GDB/balls/Large/preview.png", 0, 13, ""},
                            {"preview-filled", "GDB/balls/Small/preview.png", 0, 14, ""},
                            {"names-line-ignored", names, 2, NoBall, "section"},
                            {"names-line-ignored", names, 3, NoBall, "no-comma"},
                            {"names-line-ignored", names, 4, NoBall, "no-number"},
                            {"names-number-tail", names, 5, 0, ""},
                            {"names-outside-catalogue", names, 5, 0, ""},
                            {"names-duplicate", names, 7, 6, ""},
                            {"names-outside-catalogue", names, 8, 99, ""},
                            {"names-number-wrapped", names, 9, 7, ""},
                            {"name-cut", names, 10, 8, ""},
                            {"names-undecodable", names, 11, NoBall, ""},
                            {"names-not-utf8", names, 12, NoBall, ""},
                            {"name-comment", names, 13, 10, ""},
                            {"name-empty", names, 14, 11, ""},
                            {"names-line-split", names, 15, NoBall, ""},
                            {"names-line-ignored", names, 16, NoBall, "nothing-after-comma"},
                            {"folder-unnamed", "GDB/balls/Spare", 0, NoBall, ""},
                            {"name-case", "GDB/balls/Small/ball.bin", 0, 14, ""},
                        });
    // The model saved with a second extension is named.
    for (const JsonValue& f : run.report["findings"].items) {
        // The message also names ball.bin as the file meant.
        if (f["kind"].text == "model-missing") {
            EXPECT_NE(f["message"].text.find("did you mean ball.bin?"), std::string::npos) << describe(f);
        }
    }
    // Every fault is one the module gets over: warnings, no error.
    EXPECT_EQ(run.status, 1) << allFindings(run);
    EXPECT_EQ(run.report["errors"].number, 0) << allFindings(run);

    // The decoder's own account comes with a grey picture.
    const JsonValue* corrupt = nullptr;
    // The decode-error finding carries the PNG decoder's status and message; the last finding with
    // that reason is kept.
    for (const JsonValue& f : run.report["findings"].items) {
        if (f["reason"].text == "decode-error")
            corrupt = &f;
    }
    ASSERT_NE(corrupt, nullptr);
    EXPECT_EQ((*corrupt)["status"].number, 5);
    EXPECT_EQ((*corrupt)["decoderMessage"].text, "[libpng] read error: unexpected end of file");

    // What the game gets: the ball list's '?', the cut display name, the
    // first of two names, and the pictures the module converts.
    const std::vector<JsonValue>& balls = run.report["balls"].items;
    // One row per catalogue ball plus the random entry last, so balls[i] is ball i + 1 and
    // balls[14] is the random entry.
    ASSERT_EQ(balls.size(), 15u);
    // Ball 3's name as the list shows it, with '?' where the name is not 8-bit.
    EXPECT_EQ(balls[2]["listName"].text, "?uro");
    EXPECT_EQ(balls[5]["displayName"].text, "No Model Ball");
    EXPECT_FALSE(balls[5]["model"].boolean);
    // Ball 8's display name is cut to 63 bytes.
    EXPECT_EQ(balls[7]["displayName"].text.size(), 63u);
    EXPECT_EQ(balls[12]["preview"].text, "converted");
    EXPECT_EQ(balls[7]["preview"].text, "grey");
    EXPECT_EQ(balls[14]["number"].text, "random");
    EXPECT_EQ(balls[14]["preview"].text, "converted");

    // Given its GDB/balls, the checker finds the same loader folder.
    const CheckRun again = check(Source + "/examples/broken/GDB/balls");
    EXPECT_EQ(again.report["findings"].items.size(), run.report["findings"].items.size());
}

// Each fixture folder plants one fault. Status 2 marks an error that leaves the module no
// catalogue; a ball.count over the cap is only a warning (1).
TEST(CheckTest, FaultsThatLeaveNoCatalogueAreErrors) {
    const struct {
        const char* folder;
        Expected finding;
        int status;
    } cases[] = {
        {"no-catalogue", {"catalogue-missing", "GDB/balls/map.txt", 0, NoBall, ""}, 2},
        {"utf8-mark", {"count-missing", "GDB/balls/map.txt", 0, NoBall, ""}, 2},
        {"utf8-mark", {"outside-section", "GDB/balls/map.txt", 2, NoBall, ""}, 2},
        {"count-comment", {"count-unusable", "GDB/balls/map.txt", 2, NoBall, ""}, 2},
        {"count-over", {"count-capped", "GDB/balls/map.txt", 2, NoBall, ""}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const CheckRun run = check(Source + "/examples/broken/errors/" + c.folder);
        expectFindings(run, {c.finding});
        EXPECT_EQ(run.status, c.status) << allFindings(run);
    }
    const CheckRun capped = check(Source + "/examples/broken/errors/count-over");
    // The ball count is capped at 254.
    EXPECT_EQ(capped.report["catalogue"]["ballCount"].number, 254);
}

// The good sample must give status 0 and not a single finding, not even a note.
TEST(CheckTest, GoodSampleIsClean) {
    const CheckRun run = check(Source + "/examples/loader");
    EXPECT_EQ(run.status, 0) << allFindings(run);
    EXPECT_TRUE(run.report["findings"].items.empty()) << allFindings(run);
    EXPECT_GE(run.report["catalogue"]["ballCount"].number, 1);
}

// map.txt faults beside the samples' ones, each in a folder of its own.
TEST(CheckTest, CatalogueLines) {
    // Each map.txt goes into its own empty scratch folder without ball folders, so other findings
    // appear too. Only the listed one is required, and every finding that matches it must have the
    // given severity.
    const struct {
        const char* map;
        Expected finding;
        const char* severity;
    } cases[] = {
        {"[ball]\nball.count = 1\nball.count = 2\n", {"replaced-key", "GDB/balls/map.txt", 2, NoBall, ""}, "warning"},
        {"[balls]\nball.count = 1\n", {"unknown-section", "GDB/balls/map.txt", 1, NoBall, ""}, "warning"},
        {"[balls]\nball.count = 1\n", {"count-missing", "GDB/balls/map.txt", 0, NoBall, ""}, "error"},
        {"[ball]\nball.count = 1\nballs.count = 2\n", {"unknown-key", "GDB/balls/map.txt", 3, NoBall, ""}, "warning"},
        {"[BALL]\nBall.Count = -2\n", {"count-not-positive", "GDB/balls/map.txt", 2, NoBall, ""}, "error"},
        {"[ball]\nball.count = 1\npreview.width = 256px\n",
         {"preview-size-unusable", "GDB/balls/map.txt", 3, NoBall, ""},
         "warning"},
        {"[ball]\nball.count = 1\npreview.width = 0\n",
         {"preview-size-invalid", "GDB/balls/map.txt", 3, NoBall, ""},
         "error"},
        {"[ball]\nball.count = 1\n[ball name]\n1 =\n", {"folder-empty", "GDB/balls/map.txt", 4, 1, ""}, "warning"},
        {"[ball]\nball.count = 1\n[ball name]\n1 = \"Classic\"\n",
         {"folder-quoted", "GDB/balls/map.txt", 4, 1, ""},
         "warning"},
        // Lines that end in CR alone are lines too.
        {"[ball]\rball.count = 0x1\r[ball name]\r+1 = Classic\r",
         {"folder-key-unread", "GDB/balls/map.txt", 4, NoBall, ""},
         "warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        TestFolder folder;
        folder.write("GDB/balls/map.txt", c.map);
        const CheckRun run = check(folder.path().string());
        expectFindings(run, {c.finding});
        for (const JsonValue& f : run.report["findings"].items) {
            if (matches(f, c.finding)) {
                EXPECT_EQ(f["severity"].text, c.severity);
            }
        }
    }
}

// The three encodings of balls.txt give the same names; big-endian UTF-16
// gives none, and says so.
TEST(CheckTest, NamesFileEncodings) {
    // Café with é as the UTF-8 bytes C3 A9.
    const std::string utf8 = "1,Caf\xC3\xA9\n";
    // UTF-16 little-endian text holds zero bytes, so the length 14 is given explicitly; é is the
    // unit E9 00.
    const std::string utf16le = std::string("\xFF\xFE", 2) + std::string("1\0,\0C\0a\0f\0\xE9\0\n\0", 14);
    // The literal is split after "\0" so that the following '1' does not join it into one octal
    // escape.
    const std::string utf16be = std::string("\xFE\xFF", 2) + std::string(
                                                                 "\0"
                                                                 "1\0,\0C\0a\0f\0\xE9\0\n",
                                                                 14);
    const struct {
        const char* label;
        std::string bytes;
        bool named;
    } cases[] = {
        {"UTF-8", utf8, true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, true},
        {"UTF-16 little-endian", utf16le, true},
        {"UTF-16 big-endian", utf16be, false},
    };
    // Every case uses a catalogue of one ball, so the report table holds ball 1 and the random
    // entry. Ball 1 gets its display name from balls.txt, or null when the file cannot be read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestFolder folder;
        folder.write("GDB/balls/map.txt", "[ball]\nball.count = 1\n[ball name]\n1 = Classic\n");
        folder.write("GDB/balls/balls.txt", c.bytes);
        const CheckRun run = check(folder.path().string());
        ASSERT_EQ(run.report["balls"].items.size(), 2u);
        const JsonValue& ball = run.report["balls"].items[0];
        if (c.named) {
            EXPECT_EQ(ball["displayName"].text, "Caf\xC3\xA9");
            EXPECT_EQ(findKind(run, "names-encoding"), nullptr);
        } else {
            EXPECT_EQ(ball["displayName"].kind, JsonValue::Null);
            expectFindings(run, {{"names-encoding", "GDB/balls/balls.txt", 1, NoBall, ""}});
        }
    }
}

// A loader folder whose path is not ASCII reaches the module as UTF-16 and
// its files are found.
TEST(CheckTest, FolderPathBeyondAscii) {
    TestFolder scratch;
    // The literal is split after \xA4 because 'd' and 'e' are hex digits and would otherwise
    // continue the escape. The folder name is "Läder €".
    const std::filesystem::path loader = scratch.path() / std::filesystem::u8path(
                                                              "L\xC3\xA4"
                                                              "der \xE2\x82\xAC");
    std::filesystem::copy(Source + "/examples/loader", loader, std::filesystem::copy_options::recursive);
    const CheckRun run = check(loader.u8string());
    // The status must equal that of the good sample, so the non-ASCII path itself adds no finding.
    EXPECT_EQ(run.status, check(Source + "/examples/loader").status) << allFindings(run);
    ASSERT_FALSE(run.report["balls"].items.empty());
    // The first ball's model is found through the non-ASCII path.
    EXPECT_TRUE(run.report["balls"].items[0]["model"].boolean) << allFindings(run);
}

// The text report: "file:line: severity: message [kind]", and the exit
// status without --json.
TEST(CheckTest, TextReport) {
    // count-comment's ball.count holds a trailing comment, an error that leaves no catalogue. The
    // text report still names the line and ends with a summary of every finding.
    const ToolRun run = runTool(runCheck, {Source + "/examples/broken/errors/count-comment"});
    const int status = run.status;
    const std::string& text = run.out;
    EXPECT_EQ(status, 2);
    EXPECT_NE(text.find("GDB/balls/map.txt:2: error: ball.count value \"3 ; three\" is not wholly a number"),
              std::string::npos)
        << text;
    // The balls it meant are checked too: their folders are missing.
    EXPECT_NE(text.find("3 missing folders; 1 error, 7 warnings, 1 note\n"), std::string::npos) << text;
}

// ---- The checker's findings, cause first, over small loader folders. ----

std::string fileText(const std::string& path) {
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sample ball folder of the good sample, with the trailing slash the paths below expect.
const std::string SampleBalls = Source + "/examples/loader/GDB/balls/";

using Files = std::vector<std::pair<std::string, std::string>>;

// A ball folder the module takes whole: a model and a palette picture of
// the default preview size (512 x 128).
void addBall(Files& files, const std::string& folder, const std::string& model = "ball.bin",
             const std::string& preview = "preview.png") {
    // Copies the Classic sample's model and preview, under the given file names, so a test can
    // plant misnamed files.
    files.push_back({folder + "/" + model, fileText(SampleBalls + "Classic/ball.bin")});
    files.push_back({folder + "/" + preview, fileText(SampleBalls + "Classic/preview.png")});
}

// The text as UTF-16 with its mark, either byte order.
std::string utf16Text(const std::string& utf8, bool little, bool mark = true) {
    // The byte order mark FF FE marks little-endian and FE FF big-endian.
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    // toUtf16 gives the UTF-16 units; each unit is then split into its low and high bytes and
    // written in the chosen order.
    for (char16_t unit : toUtf16(utf8)) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

// The files, with the random entry's picture beside them unless one is given.
CheckRun checkFiles(const TestFolder& folder, const Files& files) {
    // Any path containing "ball_random", in any case of its extension, counts as the random
    // entry's picture being given.
    bool random = false;
    for (const auto& file : files)
        random = random || file.first.find("ball_random") != std::string::npos;
    if (!random)
        folder.write("GDB/balls/ball_random.png", fileText(SampleBalls + "ball_random.png"));
    // Files are written in list order, so a later entry for the same path overwrites an earlier
    // one; EmptyModel relies on this to empty a ball.bin.
    for (const auto& file : files)
        folder.write(file.first, file.second);
    return check(folder.path().string());
}

// Where the first finding matching `e` stands in the report, or -1.
int positionOf(const CheckRun& run, const Expected& e) {
    // First match only; later findings that also match are not considered.
    const std::vector<JsonValue>& findings = run.report["findings"].items;
    for (size_t i = 0; i < findings.size(); ++i) {
        if (matches(findings[i], e))
            return static_cast<int>(i);
    }
    return -1;
}

// The expected findings stand in this order; the first is a cause and comes
// before every other finding about its file.
void expectCauseFirst(const CheckRun& run, const std::vector<Expected>& expected) {
    // First each expected finding must exist at all.
    expectFindings(run, expected);
    int previous = -1;
    for (const Expected& e : expected) {
        // A missing finding gives -1 and fails the order check too.
        const int at = positionOf(run, e);
        EXPECT_GT(at, previous) << e.kind << " out of order\n" << allFindings(run);
        previous = at;
    }
    // The first expected finding must be marked as a cause, and no finding about its file may come
    // before it.
    const int cause = positionOf(run, expected[0]);
    ASSERT_GE(cause, 0);
    const std::vector<JsonValue>& findings = run.report["findings"].items;
    EXPECT_TRUE(findings[cause]["cause"].boolean) << describe(findings[cause]);
    for (int i = 0; i < cause; ++i) {
        EXPECT_NE(findings[i]["file"].text, expected[0].file) << describe(findings[i]) << " comes before the cause";
    }
}

const char* const Map = "GDB/balls/map.txt";
const char* const Names = "GDB/balls/balls.txt";

// map.txt in the encodings a modder's editor saves it in: the encoding is
// the first finding, with the fix, and the balls are still checked.
TEST(CheckCauseTest, MapEncodings) {
    // Ball 1's name holds é and è as UTF-8, so read as Windows-1252 it names a different folder.
    const std::string catalogue = "[ball]\nball.count = 2\n[ball name]\n1 = Caf\xC3\xA9 Cr\xC3\xA8me\n2 = Classic\n";
    Files balls;
    addBall(balls, "GDB/balls/Caf\xC3\xA9 Cr\xC3\xA8me");
    addBall(balls, "GDB/balls/Classic");
    const struct {
        const char* label;
        std::string map;
        std::vector<Expected> findings;
        const char* severity;  // of the cause
        // ready is the number of balls the summary counts as ready.
        int ready;             // balls ready, as the summary counts them
    } cases[] = {
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF" + catalogue,
         {{"utf8-mark", Map, 1, NoBall, ""},
          {"count-missing", Map, 0, NoBall, ""},
          {"outside-section", Map, 2, NoBall, ""}},
         "error",
         2},
        {"UTF-8 without a mark",
         catalogue,
         {{"map-utf8", Map, 4, NoBall, ""},
          {"folder-missing", "GDB/balls/Caf\xC3\x83\xC2\xA9 Cr\xC3\x83\xC2\xA8me", 0, 1, ""}},
         "warning",
         1},
        {"UTF-16 little-endian",
         utf16Text(catalogue, true),
         {{"map-utf16", Map, 1, NoBall, ""}, {"count-missing", Map, 0, NoBall, ""}},
         "error",
         2},
        {"UTF-16 big-endian",
         utf16Text(catalogue, false),
         {{"map-utf16", Map, 1, NoBall, ""}, {"count-missing", Map, 0, NoBall, ""}},
         "error",
         2},
        {"UTF-16 without a mark",
         utf16Text(catalogue, true, false),
         {{"map-utf16", Map, 1, NoBall, ""}, {"count-missing", Map, 0, NoBall, ""}},
         "error",
         2},
    };
    // Every case starts from the same two ball folders and adds its own map.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestFolder folder;
        Files files = balls;
        files.push_back({Map, c.map});
        const CheckRun run = checkFiles(folder, files);
        expectCauseFirst(run, c.findings);
        ASSERT_FALSE(run.report["findings"].items.empty());
        const JsonValue& cause = run.report["findings"].items[0];
        EXPECT_EQ(cause["severity"].text, c.severity);
        // Every cause, warning or error, tells to save map.txt as ANSI / Windows-1252.
        EXPECT_NE(cause["message"].text.find("save it as ANSI / Windows-1252"), std::string::npos)
            << cause["message"].text;
        // With a mark or as UTF-16 the catalogue gives an error, yet both balls are counted ready.
        EXPECT_EQ(run.report["summary"]["ready"].number, c.ready) << allFindings(run);
    }
}

// What the messages say: the name the module reads next to the one the file
// meant, and the folder that is there.
TEST(CheckCauseTest, MapSavedAsUtf8NamesTheMeantFolder) {
    TestFolder folder;
    Files files;
    addBall(files, "GDB/balls/Caf\xC3\xA9 Cr\xC3\xA8me");
    addBall(files,
            "GDB/balls/\xC5\x81\xC3\xB3"
            "d\xC5\xBA");  // Łódź: Ł and ź are not in Windows-1252
    files.push_back({Map,
                     "[ball]\nball.count = 2\n[ball name]\n1 = Caf\xC3\xA9 Cr\xC3\xA8me\n2 = \xC5\x81\xC3\xB3"
                     "d\xC5\xBA\n"});
    const CheckRun run = checkFiles(folder, files);
    expectCauseFirst(run, {{"map-utf8", Map, 4, NoBall, ""}, {"map-not-1252", Map, 5, NoBall, ""}});
    const JsonValue* cause = findKind(run, "map-utf8");
    ASSERT_NE(cause, nullptr);
    // The message quotes the line as the file meant it and as the module reads it.
    EXPECT_NE((*cause)["message"].text.find("line 4 reads \"1 = Caf\xC3\xA9 Cr\xC3\xA8me\" in UTF-8, but the module "
                                            "reads \"1 = Caf\xC3\x83\xC2\xA9 Cr\xC3\x83\xC2\xA8me\""),
              std::string::npos)
        << (*cause)["message"].text;
    // Only the letters Windows-1252 cannot hold are listed: Ł and ź.
    EXPECT_EQ(kindOf(run, "map-not-1252")["characters"].text, "\xC5\x81\xC5\xBA");
    std::vector<std::string> missing;
    for (const JsonValue& f : run.report["findings"].items) {
        if (f["kind"].text == "folder-missing")
            missing.push_back(f["message"].text);
    }
    // One folder-missing per ball, in catalogue order. The first says that the folder the file
    // meant exists, the second that the code page cannot hold that name.
    ASSERT_EQ(missing.size(), 2u) << allFindings(run);
    EXPECT_NE(missing[0].find("saved as ANSI, it names the folder \"Caf\xC3\xA9 Cr\xC3\xA8me\", which exists"),
              std::string::npos)
        << missing[0];
    EXPECT_NE(missing[1].find("Windows-1252 cannot hold that name"), std::string::npos) << missing[1];
}

// balls.txt in an 8-bit code page, the cause ahead of the lines it spoils;
// UTF-8 is read as it is.
TEST(CheckCauseTest, NamesEncodings) {
    const struct {
        const char* label;
        std::string bytes;
        std::vector<Expected> findings;  // empty: no finding about balls.txt
        // null: the display name is not checked.
        const char* name1;               // the display name ball 1 gets, or null for none
    } cases[] = {
        {"UTF-8", "1,Caf\xC3\xA9 Cr\xC3\xA8me\n2,M\xC3\xBCnchen\n", {}, "Caf\xC3\xA9 Cr\xC3\xA8me"},
        {"Windows-1252",
         "1,Caf\xE9 Cr\xE8me\n2,M\xFCnchen\n",
         {{"names-encoding", Names, 1, NoBall, ""},
          {"names-not-utf8", Names, 1, NoBall, ""},
          {"names-undecodable", Names, 2, NoBall, ""}},
         nullptr},
        {"UTF-8 mark, then Windows-1252",
         "\xEF\xBB\xBF"
         "1,Classic\n2,M\xFCnchen\n",
         {{"names-encoding", Names, 2, NoBall, ""}, {"names-undecodable", Names, 2, NoBall, ""}},
         "Classic"},
        {"UTF-16 without its mark",
         utf16Text("1,Classic\n", true, false),
         {{"names-encoding", Names, 1, NoBall, ""}},
         nullptr},
    };
    // Every case uses two complete ball folders and a catalogue naming both, so only balls.txt can
    // give findings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestFolder folder;
        Files files;
        addBall(files, "GDB/balls/Classic");
        addBall(files, "GDB/balls/Winter");
        files.push_back({Map, "[ball]\nball.count = 2\n[ball name]\n1 = Classic\n2 = Winter\n"});
        files.push_back({Names, c.bytes});
        const CheckRun run = checkFiles(folder, files);
        if (c.findings.empty()) {
            EXPECT_TRUE(run.report["findings"].items.empty()) << allFindings(run);
        } else {
            expectCauseFirst(run, c.findings);
        }
        const JsonValue& ball = ballOf(run, 0);
        if (c.name1) {
            EXPECT_EQ(ball["displayName"].text, c.name1);
        }
        // Never an emoji where a code page letter stands.
        for (const JsonValue& f : run.report["findings"].items)
            EXPECT_EQ(f["message"].text.find("emoji"), std::string::npos) << describe(f);
    }
    // The letter the code page has there is named.
    TestFolder folder;
    // A single Windows-1252 line, so the byte FC and its letter ü can be matched in the messages.
    Files files;
    addBall(files, "GDB/balls/Classic");
    files.push_back({Map, "[ball]\nball.count = 1\n[ball name]\n1 = Classic\n"});
    files.push_back({Names, "1,M\xFCnchen\n"});
    const CheckRun run = checkFiles(folder, files);
    const JsonValue* line = findKind(run, "names-undecodable");
    ASSERT_NE(line, nullptr) << allFindings(run);
    EXPECT_NE((*line)["message"].text.find("byte FC, which is not UTF-8 (in Windows-1252 it is \"\xC3\xBC\""),
              std::string::npos)
        << (*line)["message"].text;
    // The encoding finding quotes the line as it reads in Windows-1252.
    EXPECT_NE(kindOf(run, "names-encoding")["message"].text.find("line 1 reads \"1,M\xC3\xBCnchen\" in Windows-1252"),
              std::string::npos);
}

// Names as Windows finds them: a name that differs only in case is found and
// noted; hidden extensions and near misses are named with what was meant;
// folders that no catalogue entry names are listed.
TEST(CheckCauseTest, NamesAsWindowsFindsThem) {
    {
        // Every name differs from the module's only in case. Each is noted against the name the
        // module reads, the ball stays ready and its display name still comes from Balls.txt.
        SCOPED_TRACE("names in other cases");
        TestFolder folder;
        Files files;
        addBall(files, "GDB/Balls/Classic", "Ball.BIN", "Preview.png");
        files.push_back({"GDB/Balls/Map.txt", "[ball]\nball.count = 1\n[ball name]\n1 = classic\n"});
        files.push_back({"GDB/Balls/Balls.txt", "1,Leather\n"});
        // ball_random is given under another case, so checkFiles does not add its own copy.
        files.push_back({"GDB/Balls/ball_random.PNG", fileText(SampleBalls + "ball_random.png")});
        const CheckRun run = checkFiles(folder, files);
        expectFindings(run, {{"name-case", "GDB/balls", 0, NoBall, ""},
                             {"name-case", Map, 0, NoBall, ""},
                             {"name-case", Names, 0, NoBall, ""},
                             {"name-case", "GDB/balls/classic", 0, 1, ""},
                             {"name-case", "GDB/balls/classic/ball.bin", 0, 1, ""},
                             {"name-case", "GDB/balls/classic/preview.png", 0, 1, ""},
                             {"name-case", "GDB/balls/ball_random.png", 0, RandomEntry, ""}});
        for (const JsonValue& f : run.report["findings"].items)
            EXPECT_EQ(f["severity"].text, "note") << describe(f);
        // Notes alone give status 0.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ballOf(run, 0)["status"].text, "ready");
        EXPECT_EQ(ballOf(run, 0)["displayName"].text, "Leather");
    }
    {
        // Files saved with an extra extension or a typo, a ball whose folder name is a near miss,
        // and folders that no ball names.
        SCOPED_TRACE("hidden extensions, near misses and unnamed folders");
        TestFolder folder;
        Files files;
        // preview.png.png: a picture saved with its extension twice.
        addBall(files, "GDB/balls/Classic", "ball.bin", "preview.png.png");
        addBall(files, "GDB/balls/Winter Orange", "ball.bin.txt", "previw.png");
        addBall(files, "GDB/balls/Spare");
        // A Cyrillic folder name that the code page cannot hold.
        addBall(files, "GDB/balls/\xD0\x9C\xD1\x8F\xD1\x87");  // Мяч
        addBall(files, "GDB/balls/Final 2026");
        // Ball 3 names "Final 2027", but the folder is "Final 2026". Ball 4 names "Clasic", a near
        // miss of Classic.
        files.push_back(
            {Map, "[ball]\nball.count = 4\n[ball name]\n1 = Classic\n2 = Winter Orange\n3 = Final 2027\n4 = Clasic\n"});
        // balls.txt saved with a second extension.
        files.push_back({"GDB/balls/balls.txt.txt", "1,Leather\n"});
        const CheckRun run = checkFiles(folder, files);
        expectFindings(run, {{"preview-missing", "GDB/balls/Classic/preview.png", 0, 1, ""},
                             {"model-missing", "GDB/balls/Winter Orange/ball.bin", 0, 2, ""},
                             {"preview-missing", "GDB/balls/Winter Orange/preview.png", 0, 2, ""},
                             {"folder-missing", "GDB/balls/Final 2027", 0, 3, ""},
                             {"folder-unnamed", "GDB/balls/Spare", 0, NoBall, ""},
                             {"folder-unnamed", "GDB/balls/\xD0\x9C\xD1\x8F\xD1\x87", 0, NoBall, ""},
                             {"names-misnamed", Names, 0, NoBall, ""}});
        const struct {
            const char* file;
            const char* words;
        } said[] = {
            {"GDB/balls/Classic/preview.png",
             "there is no preview.png, but there is \"preview.png.png\": did you mean preview.png? (Windows hides the "
             "extension \".png\""},
            {"GDB/balls/Winter Orange/ball.bin", "but there is \"ball.bin.txt\": did you mean ball.bin?"},
            {"GDB/balls/Winter Orange/preview.png", "but there is \"previw.png\": did you mean preview.png?"},
            {"GDB/balls/Final 2027", "but there is \"Final 2026\": did you mean \"Final 2027\"?"},
            {Names, "there is no balls.txt, but there is \"balls.txt.txt\": did you mean balls.txt?"},
            {"GDB/balls/\xD0\x9C\xD1\x8F\xD1\x87", "the code page has no \"\xD0\x9C\xD1\x8F\xD1\x87\""},
        };
        // Each message must name the file that is there and the name that was meant.
        for (const auto& w : said) {
            bool found = false;
            for (const JsonValue& f : run.report["findings"].items)
                found = found || (f["file"].text == w.file && f["message"].text.find(w.words) != std::string::npos);
            EXPECT_TRUE(found) << w.file << ": " << w.words << "\n" << allFindings(run);
        }
        // Final 2026 is the near miss of ball 3, and no ball names it either.
        expectFindings(run, {{"folder-unnamed", "GDB/balls/Final 2026", 0, NoBall, ""}});
        // A folder that another ball names is no near miss.
        for (const JsonValue& f : run.report["findings"].items) {
            // Classic is named by ball 1, so it is not offered as the near miss of ball 4's
            // "Clasic".
            if (f["file"].text == "GDB/balls/Clasic") {
                EXPECT_EQ(f["message"].text.find("did you mean"), std::string::npos) << describe(f);
            }
        }
        expectFindings(run, {{"folder-missing", "GDB/balls/Clasic", 0, 4, ""}});
    }
    {
        SCOPED_TRACE("map.txt.txt");
        TestFolder folder;
        Files files;
        addBall(files, "GDB/balls/Classic");
        // map.txt saved with a second extension.
        files.push_back({"GDB/balls/map.txt.txt", "[ball]\nball.count = 1\n[ball name]\n1 = Classic\n"});
        const CheckRun run = checkFiles(folder, files);
        expectFindings(run, {{"catalogue-missing", Map, 0, NoBall, ""}});
        EXPECT_NE(kindOf(run, "catalogue-missing")["message"].text.find(
                      "but there is \"map.txt.txt\": did you mean map.txt?"),
                  std::string::npos);
        // The balls it names are checked all the same.
        EXPECT_EQ(run.report["catalogue"]["presumedBallCount"].number, 1);
        EXPECT_EQ(ballOf(run, 0)["status"].text, "ready") << allFindings(run);
    }
}

// An empty ball.bin is an error: the game cannot load it and the module
// plays the game's own ball, as its log says.
TEST(CheckCauseTest, EmptyModel) {
    TestFolder folder;
    Files files;
    addBall(files, "GDB/balls/Classic");
    // Overwrites the copied model with an empty file.
    files.push_back({"GDB/balls/Classic/ball.bin", ""});
    files.push_back({Map, "[ball]\nball.count = 1\n[ball name]\n1 = Classic\n"});
    const CheckRun run = checkFiles(folder, files);
    expectFindings(run, {{"model-empty", "GDB/balls/Classic/ball.bin", 0, 1, ""}});
    EXPECT_EQ(kindOf(run, "model-empty")["severity"].text, "error");
    // An empty file is reported as empty, not as missing.
    EXPECT_EQ(findKind(run, "model-missing"), nullptr) << allFindings(run);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ballOf(run, 0)["status"].text, "empty model");
    EXPECT_FALSE(ballOf(run, 0)["model"].boolean);
    // The module's log path: the loader folder as given to the module, which ends in a separator,
    // plus backslash-separated parts.
    const std::string path = run.report["loaderDir"].text + "GDB\\balls\\Classic\\ball.bin";
    const std::vector<JsonValue>& log = run.report["log"].items;
    bool said = false;
    // The two log lines must be consecutive: the existence check, then the fallback to the game's
    // own ball.
    for (size_t i = 1; i < log.size(); ++i)
        said = said || (log[i - 1].text == "FileExists:: " + path &&
                        log[i].text == "Ball model is empty, the game's own ball is used: " + path);
    EXPECT_TRUE(said);
}

// Every finding there is, after an error that leaves no catalogue; and one
// summary line at the end.
TEST(CheckCauseTest, SummaryLine) {
    TestFolder folder;
    Files files;
    // Twelve balls: ball 12 has no folder, and balls 9 to 11 get true-colour previews that come
    // out grey. So 8 are ready, 3 grey and 1 missing.
    std::string map = "[ball]\nball.count = 12\n[ball name]\n";
    for (int n = 1; n <= 12; ++n) {
        const std::string name = "Ball " + std::to_string(n);
        map += std::to_string(n) + " = " + name + "\n";
        if (n == 12)
            continue;  // a missing folder
        addBall(files, "GDB/balls/" + name);
        // The preview is overwritten in the list, so the later true-colour file wins when written.
        if (n >= 9)  // grey previews: a true-colour picture
            files.push_back({"GDB/balls/" + name + "/preview.png",
                             fileText(Source + "/examples/broken/GDB/balls/True Colour/preview.png")});
    }
    // runTool is used directly instead of checkFiles, so the random entry's picture is added here.
    files.push_back({"GDB/balls/ball_random.png", fileText(SampleBalls + "ball_random.png")});
    const struct {
        const char* label;
        std::string map;
        const char* summary;
    } cases[] = {
        {"a catalogue", map, "12 balls: 8 ready, 3 grey previews, 1 missing folder; 0 errors, 4 warnings, 1 note"},
        {"ball.count with a comment", "[ball]\nball.count = 12 ; twelve balls\n" + map.substr(map.find("[ball name]")),
         "no balls offered, since map.txt gives the module no catalogue; as if it held 12 (the number at the start "
         "of ball.count \"12 ; twelve balls\"): 8 ready, 3 grey previews, 1 missing folder; 1 error, 4 warnings, 1 "
         "note"},
        {"no ball.count", map.substr(map.find("[ball name]")),
         "no balls offered, since map.txt gives the module no catalogue; as if it held 12 (the highest ball number "
         "in [ball name]): 8 ready, 3 grey previews, 1 missing folder; 1 error, 4 warnings, 1 note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestFolder loader;
        for (const auto& file : files)
            loader.write(file.first, file.second);
        // Written last, after the ball files.
        loader.write(Map, c.map);
        std::string text = runTool(runCheck, {loader.path().string()}).out;
        ASSERT_FALSE(text.empty());
        // Drops the final newline so that the text after the last '\n' is the summary line.
        text.pop_back();
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.summary) << text;
    }
}

// With no folder given the checker checks the current folder.
TEST(CheckCauseTest, CurrentFolderByDefault) {
    TestFolder folder;
    Files files;
    addBall(files, "GDB/balls/Only");
    files.push_back({Map, "[ball]\nball.count = 1\n[ball name]\n1 = Only\n"});
    for (const auto& file : files)
        folder.write(file.first, file.second);
    const std::filesystem::path before = std::filesystem::current_path();
    // Runs from inside GDB/balls and restores the folder straight after the run, before any
    // assertion can return.
    std::filesystem::current_path(folder.path() / "GDB" / "balls");
    const std::string text = runTool(runCheck, {"--json"}).out;
    std::filesystem::current_path(before);
    const JsonValue report = JsonReader(text).document();
    // The reported folder is the loader folder above GDB/balls. canonical resolves links in the
    // temporary path so the two can be compared.
    EXPECT_EQ(std::filesystem::path(report["folder"].text), std::filesystem::canonical(folder.path()));
    // The one catalogue ball plus the random entry.
    ASSERT_EQ(report["balls"].items.size(), 2u) << text;
    EXPECT_EQ(report["balls"].items[0]["folder"].text, "Only");
}

// The pack of the report, rebuilt: twelve balls with folder names beyond
// ASCII, saved the ways modders save them. map.txt in ANSI, with a UTF-8
// mark, as UTF-8 and as UTF-16; balls.txt in UTF-8, with a UTF-8 mark over
// Windows-1252 text, and in Windows-1252; names in other cases, hidden
// extensions, a folder that no ball names, an empty ball.bin.
TEST(CheckCauseTest, RebuiltPack) {
    // Catalogue names of the twelve balls. Ball 12 is named "street" while its folder on disk is
    // "Street".
    const char* const folders[12] = {"Classic",
                                     "Caf\xC3\xA9 Cr\xC3\xA8me",
                                     "M\xC3\xBCnchen 74",
                                     "Se\xC3\xB1or F\xC3\xBAtbol",
                                     "Preview Case",
                                     "Hidden Picture",
                                     "Hidden Model",
                                     "Empty Model",
                                     "Golden",
                                     "Silver",
                                     "Night",
                                     "street"};
    Files pack;
    for (int n = 0; n < 12; ++n) {
        // All folders go under GDB/Balls, so the folder itself differs in case from GDB/balls.
        const std::string folder = std::string("GDB/Balls/") + (n == 11 ? "Street" : folders[n]);
        // Ball 5 uses other cases, ball 6 a doubled picture extension and ball 7 a model saved as
        // ball.bin.txt.
        if (n == 4)
            addBall(pack, folder, "Ball.BIN", "Preview.png");
        else if (n == 5)
            addBall(pack, folder, "ball.bin", "preview.png.png");
        else if (n == 6)
            addBall(pack, folder, "ball.bin.txt", "preview.png");
        else
            addBall(pack, folder);
    }
    // Empties ball 8's model after its copy.
    pack.push_back({"GDB/Balls/Empty Model/ball.bin", ""});
    // A folder that no ball names.
    addBall(pack, "GDB/Balls/Spare Ball");
    pack.push_back({"GDB/Balls/ball_random.png", fileText(SampleBalls + "ball_random.png")});
    std::string utf8 = "[ball]\nball.count = 12\n\n[ball name]\n";
    for (int n = 0; n < 12; ++n)
        utf8 += std::to_string(n + 1) + " = " + folders[n] + "\n";
    std::string ansi;
    // Each UTF-16 unit becomes one byte, which gives Windows-1252 only because every letter here
    // is below U+0100.
    for (char16_t c : toUtf16(utf8))
        ansi += static_cast<char>(c);  // every letter here is in Latin-1, where Windows-1252 agrees
    // The per-ball counts a summary must also hold when it counts as if a catalogue were there.
    const std::string perBall = "9 ready, 1 grey preview, 1 missing ball.bin, 1 empty ball.bin";
    const struct {
        const char* label;
        std::string map;
        const char* cause;  // the first finding, or empty for none about map.txt
        const char* summary;
    } maps[] = {
        {"ANSI", ansi, "", "12 balls: 9 ready, 1 grey preview, 1 missing ball.bin, 1 empty ball.bin"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, "utf8-mark", "as if it held 12 (ball.count 12): "},
        {"UTF-8", utf8, "map-utf8",
         "12 balls: 6 ready, 1 grey preview, 3 missing folders, 1 missing ball.bin, 1 empty"},
        {"UTF-16", utf16Text(utf8, true), "map-utf16", "as if it held 12 (ball.count 12): "},
    };
    const struct {
        const char* label;
        std::string names;
        // True when the names file must get an encoding finding first.
        bool cause;
    } namesFiles[] = {
        {"UTF-8", "1,Classic Leather\n2,Caf\xC3\xA9 Cr\xC3\xA8me\n3,M\xC3\xBCnchen\n", false},
        {"UTF-8 mark and Windows-1252",
         "\xEF\xBB\xBF"
         "1,Classic Leather\n2,Caf\xE9 Cr\xE8me\n3,M\xFCnchen\n",
         true},
        {"Windows-1252", "1,Classic Leather\n2,Caf\xE9 Cr\xE8me\n3,M\xFCnchen\n", true},
    };
    // Every map.txt encoding is combined with every balls.txt encoding: 4 x 3 checks.
    for (const auto& m : maps) {
        for (const auto& n : namesFiles) {
            SCOPED_TRACE(std::string("map.txt ") + m.label + ", balls.txt " + n.label);
            TestFolder folder;
            Files files = pack;
            files.push_back({"GDB/Balls/map.txt", m.map});
            files.push_back({"GDB/Balls/balls.txt", n.names});
            const CheckRun run = checkFiles(folder, files);
            const std::vector<JsonValue>& findings = run.report["findings"].items;
            ASSERT_FALSE(findings.empty());
            // An empty cause means nothing is required of the first finding.
            if (m.cause[0] != 0) {
                EXPECT_EQ(findings[0]["kind"].text, m.cause) << allFindings(run);
                EXPECT_TRUE(findings[0]["cause"].boolean);
            }
            EXPECT_NE(run.report["summary"]["text"].text.find(m.summary), std::string::npos)
                << run.report["summary"]["text"].text;
            // The summaries that count as if there were a catalogue must also hold the per-ball
            // counts.
            if (std::string(m.summary).find("as if") != std::string::npos) {
                EXPECT_NE(run.report["summary"]["text"].text.find(perBall), std::string::npos)
                    << run.report["summary"]["text"].text;
            }
            // balls.txt: its encoding before the lines it spoils.
            int firstNames = -1;
            // The first finding about balls.txt must be its encoding, ahead of the lines it
            // spoils.
            for (size_t i = 0; i < findings.size() && firstNames < 0; ++i) {
                if (findings[i]["file"].text == Names)
                    firstNames = static_cast<int>(i);
            }
            if (n.cause) {
                ASSERT_GE(firstNames, 0) << allFindings(run);
                EXPECT_EQ(findings[firstNames]["kind"].text, "names-encoding") << allFindings(run);
            } else {
                EXPECT_EQ(findKind(run, "names-encoding"), nullptr) << allFindings(run);
                // UTF-8 names are read as they are: ball 2's display name is Café Crème.
                EXPECT_EQ(ballOf(run, 1)["displayName"].text, "Caf\xC3\xA9 Cr\xC3\xA8me");
            }
            expectFindings(run, {{"name-case", "GDB/balls", 0, NoBall, ""},
                                 {"name-case", "GDB/balls/Preview Case/ball.bin", 0, 5, ""},
                                 {"name-case", "GDB/balls/street", 0, 12, ""},
                                 {"preview-missing", "GDB/balls/Hidden Picture/preview.png", 0, 6, ""},
                                 {"model-missing", "GDB/balls/Hidden Model/ball.bin", 0, 7, ""},
                                 {"model-empty", "GDB/balls/Empty Model/ball.bin", 0, 8, ""},
                                 {"folder-unnamed", "GDB/balls/Spare Ball", 0, NoBall, ""}});
            // The empty ball.bin is an error in every combination, so the status is always 2.
            EXPECT_EQ(run.status, 2);
        }
    }
}

// The README's map.txt and balls.txt examples, copied as they are, with the
// folders they name: no finding at all.
std::string readmeExample(const std::string& readme, const std::string& heading) {
    // The heading must be a whole line. A missing heading gives an empty string, which the test's
    // assertions reject.
    const size_t section = readme.find("\n" + heading + "\n");
    if (section == std::string::npos)
        return std::string();
    const size_t fence = readme.find("\n```", section);
    // The example starts on the line after the opening fence.
    const size_t start = readme.find('\n', fence + 1) + 1;
    const size_t end = readme.find("\n```", start);
    // The +1 keeps the newline that ends the example's last line.
    return readme.substr(start, end - start + 1);
}

TEST(CheckCauseTest, ReadmeExamplesAreValid) {
    const std::string readme = fileText(Source + "/README.md");
    const std::string map = readmeExample(readme, "### map.txt");
    const std::string names = readmeExample(readme, "### balls.txt");
    ASSERT_NE(map.find("[ball]"), std::string::npos) << map;
    ASSERT_NE(names.find(','), std::string::npos) << names;
    TestFolder folder;
    folder.write(Map, map);
    folder.write(Names, names);
    folder.write("GDB/balls/ball_random.png", fileText(SampleBalls + "ball_random.png"));
    // A first check learns which folders the examples name, from the report's ball table.
    const CheckRun first = check(folder.path().string());
    ASSERT_GE(first.report["balls"].items.size(), 2u) << allFindings(first);
    for (const JsonValue& ball : first.report["balls"].items) {
        // The random entry has no number and needs no folder.
        if (ball["number"].kind != JsonValue::Number)
            continue;
        Files files;
        addBall(files, "GDB/balls/" + ball["folder"].text);
        for (const auto& file : files)
            folder.write(file.first, file.second);
    }
    // With every named folder in place the examples must give status 0 and not a single finding.
    const CheckRun run = check(folder.path().string());
    EXPECT_EQ(run.status, 0) << map << names << allFindings(run);
    EXPECT_TRUE(run.report["findings"].items.empty()) << map << names << allFindings(run);
}

}  // namespace
