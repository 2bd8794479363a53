// quindral-check: what the module will make of a GDB\balls folder, found by
// running the module's own reading code over it, and every place where it
// falls back or cuts.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum Severity : int32_t {
    SeverityNote = 0,     // worth knowing; the game gets what was written
    SeverityWarning = 1,  // the module falls back or cuts for one ball, line or picture
    SeverityError = 2,    // the module offers no balls, or cannot build a whole file
};

// Finding.ball when the finding is about no ball, or about the random entry.
enum : int32_t {
    NoBall = -1,
    RandomEntry = -2,
};

// An extra field of a finding, shown in the JSON output.
struct Detail {
    std::string name;
    std::string text;  // used when !isNumber
    int64_t number;
    bool isNumber;
};

struct Finding {
    Severity severity;
    std::string kind;
    std::string file;  // relative to the loader folder, '/' between folders
    int32_t line;      // 1-based; 0 when the finding has no line
    int32_t ball;      // ball number, NoBall or RandomEntry
    std::string message;
    std::vector<Detail> details;
    bool cause;  // explains other findings of its file: shown before them
};

// What the game gets for one ball of the catalogue.
struct BallSummary {
    int32_t number;
    std::string folder;    // UTF-8
    std::string listName;  // the 8-bit name of the ball list, shown as UTF-8
    bool hasDisplayName;
    std::string displayName;  // what the ball table's name field receives
    bool model;               // ball.bin opens and is not empty: the game plays this ball
    std::string preview;      // "converted", "grey", "missing" or "not checked"
    // "ready", "missing folder", "missing model", "empty model" or "grey
    // preview": the first that holds, for the summary.
    std::string status;
};

// How map.txt or balls.txt is encoded, judged from its bytes.
enum TextEncoding : int32_t {
    EncodingAnsi,      // 8-bit text without a mark (ASCII, or a code page such as Windows-1252)
    EncodingUtf8,      // UTF-8 without a mark, with characters beyond ASCII
    EncodingUtf8Mark,  // starts with EF BB BF
    EncodingUtf16Le,
    EncodingUtf16Be,
};

struct CheckReport {
    std::string folder;     // the loader folder as given on the command line, made absolute
    std::string loaderDir;  // as given to the module, UTF-8
    std::string ballsPath;  // GDB/balls on disk as Windows finds it, UTF-8; empty when there is none
    bool catalogueRead;     // map.txt opened
    int32_t ballCount;      // as the module holds it (after its cap)
    // When the module's catalogue holds no ball, the count the file meant
    // (its ball.count read past the fault, or its highest [ball name] key):
    // the balls are checked as if the module held that many. 0 otherwise.
    int32_t presumedCount;
    std::string presumedFrom;  // how the presumed count was found
    int32_t previewWidth;
    int32_t previewHeight;
    bool previewSizeUsable;  // the preview file can be laid out at this size
    TextEncoding mapEncoding;
    std::vector<Finding> findings;
    std::vector<BallSummary> balls;
    BallSummary random;
    std::vector<std::string> log;  // the module's log lines, UTF-8
};

// The number of balls checked: the module's, or the presumed one.
inline int32_t checkedCount(const CheckReport& report) {
    return report.ballCount > 0 ? report.ballCount : report.presumedCount;
}

// Records a finding without details.
Finding& addFinding(CheckReport& report, Severity severity, const char* kind, const std::string& file, int32_t line,
                    int32_t ball, const std::string& message);
// Records a finding that is the cause of others.
Finding& addCause(CheckReport& report, Severity severity, const char* kind, const std::string& file, int32_t line,
                  int32_t ball, const std::string& message);
void addDetail(Finding& finding, const char* name, const std::string& text);
void addDetail(Finding& finding, const char* name, int64_t number);

// The host the module's code talks to: a record with the loader folder, and
// the module's log lines kept in memory.
bool setHostLoaderDir(const std::u16string& loaderDir);
std::vector<std::string>& hostLog();

// UTF-16 to UTF-8 for output (surrogate pairs joined, lone surrogates as
// U+FFFD); UTF-8 to UTF-16 for the paths handed to the module.
std::string toUtf8(const char16_t* text, size_t length);
std::string toUtf8(const std::u16string& text);
std::string toUtf8(const std::wstring& text);
std::u16string toUtf16(const std::string& text);
// 8-bit text whose bytes are the code points U+0000 to U+00FF, as UTF-8.
std::string latin1ToUtf8(const char* text);
std::string quoted(const std::string& text);

// Text encodings: Windows-1252, UTF-8 that is well formed, the code point
// of a Windows-1252 byte and back (false when the code page has no byte for it).
uint32_t windows1252ToCodePoint(uint8_t byte);
bool codePointToWindows1252(uint32_t c, uint8_t* byte);
bool wellFormedUtf8(const char* text, size_t length);
// Code points as UTF-8.
std::string codePointsToUtf8(const std::vector<uint32_t>& text);
// The byte order a text without a mark has when it looks like UTF-16 (many
// zero bytes, at every second place): EncodingUtf16Le, EncodingUtf16Be, or
// EncodingAnsi when it does not.
TextEncoding utf16WithoutMark(const char* bytes, size_t length);

// File and folder names as Windows finds them: the exact name, else a name
// that differs from it only in case; and names that look meant for it.
struct NameLookup {
    bool found;
    bool exact;              // found under exactly this name
    std::string actual;      // the name on disk when found
    std::string nearMiss;    // not found: a name that looks meant for it, or empty
    std::string nearReason;  // what is wrong with the near miss
};
// `folder` is a path on disk (UTF-8); `wantFolder` says whether a folder or
// a file is looked for.
NameLookup lookUpName(const std::string& folder, const std::string& name, bool wantFolder);
// The names of the folders (or the files) in `folder`, sorted.
std::vector<std::string> folderEntries(const std::string& folder, bool folders);
// "the file is named "Preview.png"": a note, when the name differs in case.
void noteNameCase(CheckReport& report, const NameLookup& lookup, const std::string& file, int32_t ball,
                  const std::string& name);
// The "did you mean" part of a finding about a missing name, or empty.
std::string didYouMean(const NameLookup& lookup, const std::string& name);
// A path on disk under the folder (UTF-8).
std::string diskPath(const std::string& folder, const std::string& name);
bool diskFileSize(const std::string& path, uint64_t* size);
bool readDiskFile(const std::string& path, uint64_t limit, std::string* bytes);

// The menu files a quindral.dll carries: resources of type RCBALL, ids 269,
// 127 and 833, in any language, read from the DLL's resource directory.
struct DllResource {
    uint32_t id;
    bool present;  // with a size above 0
    uint32_t size;
    uint32_t language;
};
struct DllMenuFiles {
    bool readable;         // a PE image with a readable resource directory (or none)
    std::string problem;   // why it is not readable
    DllResource files[3];  // 269, 127, 833
};
DllMenuFiles readDllMenuFiles(const uint8_t* bytes, size_t size);

// The checks, in the order the module meets the files. The loader folder is
// the host's (setHostLoaderDir).
void checkCatalogue(CheckReport& report);
void checkBalls(CheckReport& report);
void checkNames(CheckReport& report);
// With square previews: the menu files of the quindral.dll in the loader folder.
void checkMenuFiles(CheckReport& report, int32_t line);

int32_t exitStatus(const CheckReport& report);
// "12 balls: 8 ready, 3 grey previews, 1 missing folder".
std::string ballSummary(const CheckReport& report);
void printText(const CheckReport& report, bool withLog, FILE* out);
void printJson(const CheckReport& report, FILE* out);

// The whole checker: options and folder as on the command line (without the
// program's name), the report written to `out`. Returns the exit status:
// 0 clean (notes at most), 1 warnings only, 2 errors, 3 a usage error.
int runCheck(const std::vector<std::string>& args, FILE* out);
