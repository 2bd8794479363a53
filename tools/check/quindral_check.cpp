// quindral-check: reports, for a loader folder (or its GDB/balls), every place
// where the module will fall back or cut, by running the module's own
// reading code over the files: the catalogue, the ball list names, the model
// files, the preview pictures and the display names.
//
// Exit status: 0 clean (notes at most), 1 warnings, 2 errors, 3 usage.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "catalogue/catalogue.h"
#include "check.h"
#include "check_folder.h"

namespace {

struct Options {
    std::string folder = ".";
    bool json = false;
    bool log = false;
};

void usage(FILE* out) {
    fputs(
        "usage: quindral-check [--json] [--log] [FOLDER]\n"
        "  FOLDER   the loader folder, or its GDB/balls (default: the current folder)\n"
        "  --json   the report as JSON, for scripts\n"
        "  --log    the module's log lines after the report\n"
        "Exit status: 0 clean, 1 warnings only, 2 errors, 3 usage.\n",
        out);
}

// 0 to go on, 1 for a usage error, 2 when help was asked for.
int parseOptions(const std::vector<std::string>& args, Options* options) {
    return parseFolderOptions("quindral-check", args, {{"--json", &options->json}, {"--log", &options->log}},
                              &options->folder);
}

bool sameText(const std::string& a, const char* b) {
    if (a.size() != strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

}  // namespace

// The loader folder for a loader folder or its GDB/balls (names in any
// case, as Windows finds them), absolute.
std::filesystem::path loaderFolder(const std::string& given) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::u8path(given), error).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    const NameLookup gdb = lookUpName(path.u8string(), "GDB", true);
    if (gdb.found && lookUpName(diskPath(path.u8string(), gdb.actual), "balls", true).found)
        return path;
    const std::filesystem::path parent = path.parent_path();
    if (sameText(path.filename().u8string(), "balls") && sameText(parent.filename().u8string(), "gdb"))
        return parent.parent_path();
    return path;
}

namespace {

// GDB/balls of the loader folder on disk, with a note when its names differ
// in case; empty when there is none.
std::string ballsFolder(CheckReport& report) {
    const NameLookup gdb = lookUpName(report.folder, "GDB", true);
    if (!gdb.found)
        return std::string();
    const std::string gdbPath = diskPath(report.folder, gdb.actual);
    const NameLookup balls = lookUpName(gdbPath, "balls", true);
    if (!balls.found)
        return std::string();
    if (!gdb.exact || !balls.exact) {
        const NameLookup both{true, false, gdb.actual + "/" + balls.actual, std::string(), std::string()};
        noteNameCase(report, both, "GDB/balls", NoBall, "GDB/balls");
    }
    return diskPath(gdbPath, balls.actual);
}

}  // namespace

int parseFolderOptions(const char* program, const std::vector<std::string>& args,
                       const std::vector<std::pair<const char*, bool*>>& switches, std::string* folder) {
    bool folderGiven = false;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h")
            return 2;
        bool known = false;
        for (const std::pair<const char*, bool*>& s : switches) {
            if (arg == s.first) {
                *s.second = true;
                known = true;
            }
        }
        if (known)
            continue;
        if (!arg.empty() && arg[0] == '-' && arg != "-") {
            fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
            return 1;
        }
        if (folderGiven) {
            fprintf(stderr, "%s: one folder only\n", program);
            return 1;
        }
        *folder = arg;
        folderGiven = true;
    }
    return 0;
}

// As the host gives it: UTF-16, '\' between folders, ending in '\'.
std::u16string hostPath(const std::filesystem::path& folder) {
    std::u16string text = toUtf16(folder.u8string());
    for (char16_t& c : text) {
        if (c == u'/')
            c = u'\\';
    }
    while (!text.empty() && text.back() == u'\\')
        text.pop_back();
    return text + u"\\";
}

namespace {

// Findings in reading order: map.txt, the loader folder, ball by ball, the
// random entry, balls.txt. Within a file its causes come first, then the
// findings by line.
int32_t group(const Finding& finding) {
    if (finding.file == "GDB/balls/balls.txt")
        return 4;
    if (finding.ball == RandomEntry)
        return 3;
    if (finding.ball != NoBall)
        return 2;
    return finding.file == "GDB/balls/map.txt" ? 0 : 1;
}

}  // namespace

int runCheck(const std::vector<std::string>& args, FILE* out) {
    Options options;
    const int parsed = parseOptions(args, &options);
    if (parsed != 0) {
        usage(parsed == 2 ? out : stderr);
        return parsed == 2 ? 0 : 3;
    }
    const std::filesystem::path folder = loaderFolder(options.folder);
    const std::u16string loaderDir = hostPath(folder);
    if (!setHostLoaderDir(loaderDir)) {
        fprintf(stderr, "quindral-check: the folder's path is too long for the loader's record\n");
        return 3;
    }
    // The module's state from an earlier run in this process goes first.
    releaseBallCatalogue();
    hostLog().clear();
    CheckReport report{};
    report.folder = folder.u8string();
    report.loaderDir = toUtf8(loaderDir);
    report.ballsPath = ballsFolder(report);
    checkCatalogue(report);
    checkNames(report);
    checkBalls(report);
    report.log = hostLog();
    std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
        const int32_t ga = group(a);
        const int32_t gb = group(b);
        if (ga != gb)
            return ga < gb;
        if (a.cause != b.cause)
            return a.cause;
        if (ga == 2 && a.ball != b.ball)
            return a.ball < b.ball;
        return ga != 2 && ga != 3 && a.line < b.line;
    });
    if (options.json)
        printJson(report, out);
    else
        printText(report, options.log, out);
    fflush(out);
    return exitStatus(report);
}
