// quindral-run: loads the real module into the simulated loader host and game
// over a loader folder and plays the typical road of a game session: start-up,
// the menu files, the ball list and previews, the ball table, a selection and
// the match ball. It prints the loader log and the console as the game would
// show them and writes what the game received into an output folder.
//
// People count balls as map.txt does, from 1: the options and the summary
// use those numbers. The module's own log and console lines count from 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/catalogue.h"
#include "check.h"
#include "contact_sheet.h"
#include "game/game.h"
#include "os/sim_os.h"
#include "parvex/parvex_driver.h"
#include "tremix/tremix_driver.h"

namespace {

namespace fs = std::filesystem;

enum : uint32_t {
    GameObject = 0x01985000,  // the object the game hands the ball-load and ball-table code
    GameBallTable = 0x01990000,
    BallRecordBytes = 72,
    MaxTableRecords = (SimGameStackBottom - GameBallTable) / BallRecordBytes,
};

// A ball as a person names it: its number in map.txt (from 1), or the
// random entry of the menu.
struct BallChoice {
    bool random = false;
    int32_t number = 1;
};

struct Options {
    std::string loader = QUINDRAL_DEFAULT_LOADER;
    std::string module;
    std::string out;
    int32_t gameBuild = 0;
    BallChoice select;
    BallChoice load;
    bool loadGiven = false;
};

void usage(FILE* to) {
    fputs(
        "usage: quindral-run [--loader DIR] [--game-build N] [--select BALL] [--load BALL] [--out DIR]\n"
        "  --loader DIR      loader folder holding GDB/balls (default: " QUINDRAL_DEFAULT_LOADER_SHOWN
        ")\n"
        "  --game-build N    game build the host reports (default 0; only 0 and 1 are supported)\n"
        "  --select BALL     the ball the player picks in the menu: its number in map.txt\n"
        "                    (1 to ball.count), or random for the random entry (default 1)\n"
        "  --load BALL       the ball the game loads for the match (default: --select)\n"
        "  --out DIR         write log.txt, console.txt, the served files, ball-table.bin, previews.png\n"
        "  --module FILE     the module to load (default: " QUINDRAL_DEFAULT_MODULE_SHOWN
        ")\n"
        "  --licences        show the licence of the font the contact sheet is drawn in\n"
        "The module's own log and console lines count balls from 0 (ball 1 is 0).\n",
        to);
}

bool parseInt(const char* text, int32_t* value) {
    char* end = nullptr;
    long long parsed = strtoll(text, &end, 0);
    if (end == text || *end != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool parseBall(const char* text, BallChoice* ball) {
    if (strcmp(text, "random") == 0) {
        ball->random = true;
        return true;
    }
    char* end = nullptr;
    const long long parsed = strtoll(text, &end, 10);
    if (end == text || *end != 0 || parsed < 1 || parsed > CatalogueMaximumBalls)
        return false;
    ball->random = false;
    ball->number = static_cast<int32_t>(parsed);
    return true;
}

// The module this runner loads unless told otherwise: the DLL next to the
// program or in a folder above it (the package keeps the runner in
// tools\runner, under quindral.dll); the module built with the runner
// elsewhere.
std::string defaultModule() {
#if QD_OS_WINDOWS
    const fs::path folder = fs::u8path(simOsProgramFolder());
    for (const fs::path& candidate : {folder / "quindral.dll", folder.parent_path() / "quindral.dll",
                                      folder.parent_path().parent_path() / "quindral.dll"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate.u8string();
    }
    return (folder / "quindral.dll").u8string();
#else
    return QUINDRAL_MODULE_PATH;
#endif
}

// 0: go on; 1: bad usage; 2: help was asked for; 3: done (the licences shown).
int parseOptions(const std::vector<std::string>& args, Options* o) {
    o->module = defaultModule();
    const int argc = static_cast<int>(args.size());
    for (int i = 0; i < argc; ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return 2;
        if (arg == "--licences") {
            printf("The contact sheet is drawn in DejaVu Sans, carried in this program:\n%s",
                   contactSheetFontNotice().c_str());
            return 3;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "quindral-run: %s needs a value\n", arg.c_str());
            return 1;
        }
        const char* value = args[++i].c_str();
        int32_t* number = nullptr;
        BallChoice* ball = nullptr;
        if (arg == "--loader") {
            o->loader = value;
        } else if (arg == "--module") {
            o->module = value;
        } else if (arg == "--out") {
            o->out = value;
        } else if (arg == "--game-build") {
            number = &o->gameBuild;
        } else if (arg == "--select") {
            ball = &o->select;
        } else if (arg == "--load") {
            ball = &o->load;
            o->loadGiven = true;
        } else {
            fprintf(stderr, "quindral-run: unknown option %s\n", arg.c_str());
            return 1;
        }
        if (number && !parseInt(value, number)) {
            fprintf(stderr, "quindral-run: %s takes an integer, not '%s'\n", arg.c_str(), value);
            return 1;
        }
        if (ball && !parseBall(value, ball)) {
            fprintf(stderr, "quindral-run: %s takes a ball number as in map.txt (from 1) or random, not '%s'\n",
                    arg.c_str(), value);
            return 1;
        }
    }
    if (!o->loadGiven)
        o->load = o->select;
    return 0;
}

// The loader folder as the host hands it over: absolute, one backslash at the end.
std::string hostFolderText(const std::string& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::u8path(folder), error);
    std::string text = error ? folder : absolute.lexically_normal().u8string();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text + "\\";
}

// What the module's own reading code makes of the folder, as the checker
// reports it: the catalogue, each ball's folder and display name, and why a
// preview stays grey.
CheckReport inspectFolder(const std::string& loaderDir) {
    CheckReport report{};
    if (!setHostLoaderDir(toUtf16(loaderDir)))
        return report;
    releaseBallCatalogue();
    hostLog().clear();
    report.loaderDir = loaderDir;
    checkCatalogue(report);
    checkNames(report);
    checkBalls(report);
    releaseBallCatalogue();
    return report;
}

struct Road {
    Options options;
    CheckReport folder;
    std::vector<std::string> console;  // the module's console lines, in order
    size_t logShown = 0;
    std::vector<std::string> summary;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // what to write to --out
    std::vector<std::string> tableNames;                              // UTF-8, entry i for ball i + 1
};

void showNew(Road& road, const std::string& printed) {
    const std::vector<std::string>& log = tremixLog();
    for (; road.logShown < log.size(); ++road.logShown) {
        std::string line = log[road.logShown];
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        printf("  log | %s\n", line.c_str());
    }
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        const bool complete = end != std::string::npos;
        if (!complete)
            end = printed.size();
        printf("  out | %s\n", printed.substr(start, end - start).c_str());
        road.console.push_back(printed.substr(start, end - start) + (complete ? "\n" : ""));
        start = end + 1;
    }
    fflush(stdout);
}

// Runs `step` with the module's console captured, then shows what it logged and printed.
template <typename Step>
void phase(Road& road, const char* title, Step step) {
    printf("%s\n", title);
    fflush(stdout);
    tremixConsoleBegin();
    step();
    showNew(road, tremixConsoleEnd());
}

bool hooked(uint32_t address) {
    for (const TremixHookRequest& r : tremixHookRequests()) {
        if (r.address == address)
            return true;
    }
    return false;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& file) {
    if (file.size() < 16 || memcmp(file.data(), "\x00\x01\x01WESYS", 8) != 0)
        return {};
    uint32_t compressed = 0, size = 0;
    memcpy(&compressed, file.data() + 8, 4);
    memcpy(&size, file.data() + 12, 4);
    if (16 + uint64_t(compressed) > file.size() || size > (1u << 30))
        return {};
    std::vector<uint8_t> payload(size);
    uLongf got = size;
    if (uncompress(payload.data(), &got, file.data() + 16, compressed) != Z_OK || got != size)
        return {};
    return payload;
}

// One read of the game, kept for --out when the module answered it.
ParvexRead gameRead(Road& road, uint32_t archive, uint32_t file, const char* what) {
    ParvexRead result = parvexGameRead(archive, file);
    char name[64];
    snprintf(name, sizeof name, "archive-%u-file-%u.bin", archive, file);
    std::string line =
        std::string(what) + " (archive " + std::to_string(archive) + ", file " + std::to_string(file) + "): ";
    if (result.answered && result.handleValid) {
        road.files.push_back({name, result.bytes});
        line += "served, " + std::to_string(result.bytes.size()) + " bytes";
    } else if (result.answered) {
        line += "answered without a readable handle";
    } else {
        line += "the game's own file";
    }
    road.summary.push_back(line);
    return result;
}

// What the module did with the game's three menu files, in a person's words.
std::string menuFilesLine(const CheckReport& folder, const bool served[3]) {
    const char* const numbers[3] = {"269", "127", "833"};
    std::string servedList, declinedList;
    for (int i = 0; i < 3; ++i) {
        std::string& list = served[i] ? servedList : declinedList;
        list += (list.empty() ? "" : ", ") + std::string(numbers[i]);
    }
    const std::string size = std::to_string(folder.previewWidth) + " x " + std::to_string(folder.previewHeight);
    if (folder.previewWidth != folder.previewHeight) {
        if (servedList.empty())
            return "menu files: the previews are not square (" + size +
                   "): the module leaves archive 6 alone, the game uses its own menu files";
        return "menu files: the previews are not square (" + size + "), yet the module served archive 6 files " +
               servedList;
    }
    if (declinedList.empty())
        return "menu files: the previews are square (" + size +
               ") and this module carries the three menu files: it served archive 6 files 269, 127 and 833 in "
               "place of the game's";
    if (servedList.empty())
        return "menu files: the previews are square (" + size +
               ") and this module carries no menu files: it declined the reads of archive 6 files 269, 127 and "
               "833, the game uses its own";
    return "menu files: the previews are square (" + size + "); this module served archive 6 files " + servedList +
           " and declined " + declinedList + ": the game mixes its own menu files with the module's";
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

bool writeText(const fs::path& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line.empty() || line.back() != '\n' ? line + "\n" : line;
    return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool writeOutputs(Road& road, const std::vector<SheetTile>& tiles) {
    const fs::path out = fs::u8path(road.options.out);
    std::error_code error;
    fs::create_directories(out, error);
    if (error) {
        fprintf(stderr, "quindral-run: cannot create %s: %s\n", road.options.out.c_str(), error.message().c_str());
        return false;
    }
    // Nothing stale: remove every file this runner writes before writing anew.
    for (const fs::directory_entry& entry : fs::directory_iterator(out, error)) {
        const std::string name = entry.path().filename().u8string();
        if (name == "log.txt" || name == "console.txt" || name == "ball-table.bin" || name == "previews.png" ||
            (name.rfind("archive-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bin")) {
            fs::remove(entry.path(), error);
        }
    }
    bool ok = writeText(out / "log.txt", tremixLog()) && writeText(out / "console.txt", road.console);
    for (const auto& file : road.files)
        ok = writeFile(out / file.first, file.second) && ok;
    if (!tiles.empty() && !writeContactSheet(tiles, (out / "previews.png").u8string())) {
        fprintf(stderr, "quindral-run: the contact sheet previews.png could not be written\n");
        ok = false;
    }
    return ok;
}

// The game's ball table, copied from the records of the served ball list.
uint32_t fillBallTable(const std::vector<uint8_t>& payload) {
    if (payload.size() < 20 || payload[0] != 1)
        return 0;
    uint32_t offset = 0, size = 0;
    memcpy(&offset, payload.data() + 8, 4);
    memcpy(&size, payload.data() + 12, 4);
    if (uint64_t(offset) + size > payload.size())
        return 0;
    uint32_t records = size / BallRecordBytes;
    if (records > MaxTableRecords)
        records = MaxTableRecords;
    simGameWrite(GameBallTable, payload.data() + offset, records * BallRecordBytes);
    return records;
}

bool validUtf8(const std::string& text) {
    return toUtf8(toUtf16(text)) == text;
}

// A name field of the ball table as text: the display names are UTF-8; the
// ball list's names are 8-bit, one byte a character (U+0000 to U+00FF).
std::string tableName(const char* field) {
    const std::string bytes(field, strnlen(field, 64));
    return validUtf8(bytes) ? bytes : latin1ToUtf8(bytes.c_str());
}

// The name the menu shows for ball `number`: the game's table after renaming
// when the ball-table hook ran, or else what the module's reading code says
// the table receives.
std::string ballName(const Road& road, int32_t number) {
    if (number >= 1 && size_t(number) <= road.tableNames.size())
        return road.tableNames[size_t(number) - 1];
    for (const BallSummary& ball : road.folder.balls) {
        if (ball.number == number)
            return ball.hasDisplayName ? ball.displayName : ball.listName;
    }
    return std::string();
}

std::string ballText(const Road& road, int32_t number) {
    const std::string name = ballName(road, number);
    return "ball " + std::to_string(number) + (name.empty() ? "" : " \"" + name + "\"");
}

// The game's ball index at a call point for a ball a person named: ball
// number n is index n - 1; the random entry follows the last ball.
int32_t gameIndex(const BallChoice& ball, int32_t count) {
    return ball.random ? count : ball.number - 1;
}

// A short name for why a preview stays grey, from the checker's finding.
std::string greyHeadline(const Finding& finding) {
    std::string reason;
    for (const Detail& detail : finding.details) {
        if (detail.name == "reason" && !detail.isNumber)
            reason = detail.text;
    }
    static const char* const Reasons[][2] = {
        {"decode-error", "not a PNG, or a broken one"}, {"too-large", "picture too large"},
        {"composited", "palette with tRNS and bKGD"},   {"rgba", "RGBA picture"},
        {"true-colour", "true-colour picture"},         {"one-bit", "1-bit picture"},
        {"bit-count", "unsupported bit depth"},         {"empty", "empty file"},
        {"file-too-large", "file too large"},           {"unreadable", "unreadable file"},
    };
    static const char* const Kinds[][2] = {
        {"preview-missing", "missing picture"},
        {"folder-missing", "missing folder"},
        {"path-too-long", "path too long"},
    };
    for (const auto& r : Reasons) {
        if (finding.kind == "preview-grey" && reason == r[0])
            return r[1];
    }
    for (const auto& k : Kinds) {
        if (finding.kind == k[0])
            return k[1];
    }
    // A reason this runner has no words for: the checker's own name for it.
    std::string headline = reason.empty() ? finding.kind : reason;
    for (char& c : headline)
        c = c == '-' ? ' ' : c;
    return headline;
}

// True when every texel is the colour the module gives a texture it could
// not convert.
bool leftGrey(const SheetTile& tile) {
    for (size_t p = 0; p + 3 < tile.rgba.size(); p += 4) {
        if (tile.rgba[p] != 40 || tile.rgba[p + 1] != 40 || tile.rgba[p + 2] != 40 || tile.rgba[p + 3] != 255)
            return false;
    }
    return !tile.rgba.empty();
}

// The checker's reason for a tile the module left grey, written on the
// tile; returns the short reason, or nothing when the tile shows a picture.
std::string explainTile(const CheckReport& folder, int32_t ball, const std::string& status, SheetTile& tile) {
    if ((status != "grey" && status != "missing") || !leftGrey(tile))
        return std::string();
    const Finding* chosen = nullptr;
    for (const Finding& f : folder.findings) {
        if (f.ball != ball || f.severity == SeverityNote)
            continue;
        const bool preview = f.kind == "preview-grey" || f.kind == "preview-missing" || f.kind == "folder-missing";
        const bool aboutPicture = f.file.size() >= 4 && f.file.compare(f.file.size() - 4, 4, ".png") == 0;
        if (preview || (aboutPicture && !chosen))
            chosen = &f;
        if (preview)
            break;
    }
    const std::string headline = chosen ? greyHeadline(*chosen) : "reason unknown";
    tile.greyReason = "grey: " + headline;
    if (chosen) {
        tile.greyDetail = chosen->message;
        const std::string outcome = ": the preview stays dark grey";
        if (tile.greyDetail.size() > outcome.size() &&
            tile.greyDetail.compare(tile.greyDetail.size() - outcome.size(), outcome.size(), outcome) == 0)
            tile.greyDetail.resize(tile.greyDetail.size() - outcome.size());
    }
    return headline;
}

// Labels the tiles as a person counts: ball numbers from 1, the name the
// menu shows and the folder; the last tile is the random entry. Adds the
// summary's lines about the previews left grey and the sheet's titles.
void labelTiles(Road& road, std::vector<SheetTile>& tiles) {
    std::string titles, grey;
    for (size_t i = 0; i < tiles.size(); ++i) {
        SheetTile& tile = tiles[i];
        std::string reason;
        if (i + 1 == tiles.size()) {
            tile.title = "random entry";
            tile.caption = "ball_random.png";
            reason = explainTile(road.folder, RandomEntry, road.folder.random.preview, tile);
        } else {
            const int32_t number = int32_t(i) + 1;
            const BallSummary* ball = nullptr;
            for (const BallSummary& b : road.folder.balls)
                ball = b.number == number ? &b : ball;
            tile.title = std::to_string(number) + "  " + ballName(road, number);
            tile.caption = ball ? "folder " + ball->folder : std::string();
            if (ball)
                reason = explainTile(road.folder, number, ball->preview, tile);
        }
        titles += (i ? " | " : "") + tile.title;
        if (!reason.empty()) {
            const std::string who = i + 1 == tiles.size() ? "random entry" : "ball " + std::to_string(i + 1);
            grey += (grey.empty() ? "" : ", ") + who + " (" + reason + ")";
        }
    }
    if (!grey.empty())
        road.summary.push_back("previews left grey: " + grey);
    if (!road.options.out.empty())
        road.summary.push_back("contact sheet previews.png: " + titles);
}

}  // namespace

int main(int argc, char** argv) {
    Road road;
    const int parsed = parseOptions(simOsProgramArguments(argc, argv), &road.options);
    if (parsed == 3)
        return 0;
    if (parsed != 0) {
        usage(parsed == 2 ? stdout : stderr);
        return parsed == 2 ? 0 : 2;
    }
    const Options& o = road.options;
    const std::string loaderDir = hostFolderText(o.loader);
    road.folder = inspectFolder(loaderDir);
    const int32_t count = road.folder.ballCount;
    for (const BallChoice* ball : {&o.select, &o.load}) {
        if (!ball->random && count > 0 && ball->number > count) {
            fprintf(stderr, "quindral-run: there is no ball %d: the catalogue holds balls 1 to %d (or random)\n",
                    ball->number, count);
            return 2;
        }
    }
    tremixSetGameBuild(o.gameBuild);
    tremixSetLoaderDirUtf8(loaderDir);
    printf("quindral-run: loader folder %s, game build %d\n", loaderDir.c_str(), o.gameBuild);

    bool loaded = false;
    phase(road, "attach:", [&] { loaded = tremixLoadModule(o.module); });
    if (!loaded)
        road.summary.push_back("the module refused to load");

    std::vector<SheetTile> tiles;
    if (loaded) {
        phase(road, "event 1 (start-up):", [&] { tremixDeliverEvent(1); });
        const SimGameSites sites = simGameSites(o.gameBuild);
        const bool canRun = simGameCanRun();

        bool menuServed[3] = {false, false, false};
        phase(road, "menu files (archive 6):", [&] {
            menuServed[0] = gameRead(road, 6, 269, "ball select menu").answered;
            menuServed[1] = gameRead(road, 6, 127, "ball edit menu").answered;
            menuServed[2] = gameRead(road, 6, 833, "ball edit settings").answered;
        });
        if (road.folder.catalogueRead && count > 0)
            road.summary.push_back(menuFilesLine(road.folder, menuServed));

        std::vector<uint8_t> listPayload;
        phase(road, "ball list and previews (archive 11):", [&] {
            ParvexRead list = gameRead(road, 11, 34, "ball list");
            if (list.answered)
                listPayload = unpack(list.bytes);
            ParvexRead previews = gameRead(road, 11, 36, "preview textures");
            if (previews.answered)
                tiles = previewTiles(unpack(previews.bytes));
        });

        uint32_t records = 0;
        if (!listPayload.empty()) {
            bool renamed = false;
            phase(road, "ball table:", [&] {
                records = fillBallTable(listPayload);
                if (hooked(sites.ballTableCallPoint) && canRun) {
                    const uint32_t next = GameObject + 0x100;
                    simGameWrite(GameObject + 0x34, &next, 4);
                    SimCpu in{GameBallTable, 0, 0, 0, GameObject, 0, 0, SimGameStackTop, 0x202};
                    SimCpu out{};
                    simGameRun(sites.ballTableCallPoint, in, &out);
                    renamed = true;
                }
            });
            std::vector<uint8_t> table(size_t(records) * BallRecordBytes);
            if (records)
                simGameRead(GameBallTable, table.data(), uint32_t(table.size()));
            road.files.push_back({"ball-table.bin", table});
            std::string names;
            for (uint32_t i = 0; i < records; ++i) {
                const std::string shown = tableName(reinterpret_cast<const char*>(table.data() + i * BallRecordBytes));
                if (renamed)
                    road.tableNames.push_back(shown);
                names += (i ? ", " : "") + std::to_string(i + 1) + " " + shown;
            }
            road.summary.push_back("ball table: " + std::to_string(records) + " balls: " + names +
                                   (renamed ? "" : " (the ball-table hook did not run: not renamed)"));
        }
        const int32_t balls = records ? int32_t(records) : count;

        if (hooked(sites.selectionCallPoint) && canRun) {
            phase(road, "selection:", [&] {
                SimCpu in{0, 0, 0, 0, 0, 0, uint32_t(gameIndex(o.select, balls)), SimGameStackTop, 0x202};
                SimCpu out{};
                simGameRun(sites.selectionCallPoint, in, &out);
            });
            road.summary.push_back(o.select.random ? "selected the random entry"
                                                   : "selected " + ballText(road, o.select.number));
        }
        if (hooked(sites.ballLoadCallPoint) && canRun) {
            SimCpu out{};
            const size_t consoleBefore = road.console.size();
            phase(road, "match ball:", [&] {
                SimCpu in{uint32_t(gameIndex(o.load, balls)), 0, GameObject, 0, 0, 0, 0, SimGameStackTop, 0x202};
                simGameRun(sites.ballLoadCallPoint, in, &out);
            });
            bool drawn = false;
            for (size_t i = consoleBefore; i < road.console.size(); ++i)
                drawn = drawn || road.console[i].rfind("Random generate : ", 0) == 0;
            const uint32_t fileId = simGameRead32(out.esp + 4);
            char pushed[16];
            snprintf(pushed, sizeof pushed, "0x%08X", fileId);
            const int32_t index = int32_t(out.eax);
            const std::string played = index >= 0 && index < balls
                                           ? ballText(road, index + 1)
                                           : "index " + std::to_string(index) + ", outside the catalogue";
            const std::string how = !o.load.random ? ""
                                    : drawn        ? "the random entry drew "
                                                   : "the random entry took the game's stored choice, ";
            road.summary.push_back("match ball: " + how + played + ", file id pushed " + pushed);
            phase(road, "match ball model:", [&] { gameRead(road, fileId >> 24, fileId & 0xFFFFFF, "ball model"); });
        } else if (!canRun) {
            road.summary.push_back("the game's 32-bit code cannot run in this build: call points not entered");
        }

        phase(road, "unload:", [&] { tremixUnloadModule(); });
    }
    if (!tiles.empty())
        labelTiles(road, tiles);

    printf("summary:\n");
    for (const std::string& line : road.summary)
        printf("  %s\n", line.c_str());
    if (!o.out.empty() && !writeOutputs(road, tiles))
        return 1;
    return 0;
}
