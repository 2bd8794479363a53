// balls.txt: the display names as the module loads them (loadDisplayNames)
// and writes them into the game's ball table (afsReadBalls), and what the
// module's line rules make of every line.
#include <stdio.h>
#include <string.h>

#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/display_names.h"
#include "catalogue/text_convert.h"
#include "check.h"
#include "core/host_contract.h"
#include "core/paths.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "serving/ball_list.h"

namespace {

const char* const NamesFile = "GDB/balls/balls.txt";

// This is the state carried between takeLine calls. lineNumber grows only when a read ended at a
// newline, so the pieces of a split line share one number.
struct NamesWalk {
    CheckReport* report;
    int32_t lineNumber = 1;
    bool continued = false;  // the previous read stopped at the read limit
    bool firstRead = true;
    bool bigEndianMark = false;
    std::map<uint16_t, int32_t> firstLine;  // ball number to the line that names it
};

// How many bytes of `bytes` utf8ToUtf16 decodes before it stops: the
// shortest prefix that decodes to as many units as the whole.
uint32_t decodedBytes(const char* bytes, uint32_t length) {
    // This is a binary search over prefix lengths, counting each zero-ended copy with
    // utf8CharCount. The first prefix that reaches the whole count is where decoding stops. Since
    // a zero byte also ends the count, a line with a zero at byte 4 gives 4.
    std::vector<char> prefix(bytes, bytes + length);
    prefix.push_back(0);
    const int32_t whole = utf8CharCount(prefix.data());
    uint32_t low = 0;
    uint32_t high = length;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        std::vector<char> part(bytes, bytes + middle);
        part.push_back(0);
        if (utf8CharCount(part.data()) >= whole)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// An empty string counts as only blanks.
bool onlyBlanks(const std::u16string& text) {
    for (char16_t c : text) {
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    }
    return true;
}

std::string shown(const std::u16string& text) {
    std::u16string cut = text;
    while (!cut.empty() && (cut.back() == u'\r' || cut.back() == u'\n'))
        cut.pop_back();
    return quoted(toUtf8(cut));
}

// Bytes read as Windows-1252, quoted, without the line's end.
std::string ansiText(const char* bytes, size_t length) {
    std::vector<uint32_t> text;
    for (size_t i = 0; i < length; ++i) {
        // Line-end bytes are dropped wherever they fall.
        if (bytes[i] != '\r' && bytes[i] != '\n')
            text.push_back(windows1252ToCodePoint(static_cast<uint8_t>(bytes[i])));
    }
    return quoted(codePointsToUtf8(text));
}

// The encoding balls.txt was saved in, when the module reads it otherwise:
// reported once, as the cause of the lines it spoils.
void checkNamesEncoding(CheckReport& report, const std::string& bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t length = bytes.size();
    // A UTF-16 mark in either order means this check has nothing to add.
    if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return;  // UTF-16 read as such, or the big-endian mark reported by the line walk
    // These three bytes are the UTF-8 mark, which is skipped before the lines are scanned.
    const bool mark = length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
    const size_t from = mark ? 3 : 0;
    if (!mark) {
        // Only a file without any mark is tested for UTF-16. Once that is reported, the UTF-8 scan
        // below is skipped.
        const TextEncoding utf16 = utf16WithoutMark(bytes.data(), length);
        if (utf16 != EncodingAnsi) {
            addCause(report, SeverityWarning, "names-encoding", NamesFile, 1, NoBall,
                     std::string("balls.txt looks like UTF-16 (") +
                         (utf16 == EncodingUtf16Le ? "little-endian" : "big-endian") +
                         ") without its mark FF FE: the module reads a file without a mark as UTF-8, where every "
                         "second byte is a zero that ends the line, and finds no names; save it as UTF-8, or as "
                         "UTF-16 little-endian with its mark");
            return;
        }
    }
    // The first line that is not UTF-8, and whether any line is.
    bool utf8Forms = false;
    int32_t line = 1;
    int32_t firstBad = 0;
    size_t badStart = 0;
    size_t lineStart = from;
    // Newlines are stepped over by hand so that lines can be counted. nameNextCodePoint decodes
    // everything else, and a value of 0x110000 or more stands for a malformed form.
    for (size_t i = from; i < length;) {
        if (p[i] == '\n') {
            ++line;
            lineStart = ++i;
            continue;
        }
        const uint32_t c = nameNextCodePoint(bytes.data(), length, &i);
        if (c >= 0x80 && c < 0x110000)
            utf8Forms = true;
        if (c >= 0x110000 && firstBad == 0) {
            firstBad = line;
            badStart = lineStart;
        }
    }
    if (firstBad == 0 || (utf8Forms && !mark))
        return;  // UTF-8, or a mix that the lines report one by one
    size_t badEnd = bytes.find('\n', badStart);
    if (badEnd == std::string::npos)
        badEnd = length;
    const std::string reads = "; line " + std::to_string(firstBad) + " reads " +
                              ansiText(bytes.data() + badStart, badEnd - badStart) + " in Windows-1252";
    addCause(report, SeverityWarning, "names-encoding", NamesFile, firstBad, NoBall,
             std::string(mark ? "balls.txt starts with a UTF-8 mark, but the text after it is not all UTF-8: "
                              : "balls.txt is not UTF-8: ") +
                 "it holds bytes of an 8-bit code page such as Windows-1252 (ANSI), which the module, reading "
                 "UTF-8, turns into other characters or takes as the end of a line" +
                 reads + "; save it as UTF-8");
}

void ignored(CheckReport& report, int32_t line, const char* reason, const std::string& why) {
    Finding& finding =
        addFinding(report, SeverityWarning, "names-line-ignored", NamesFile, line, NoBall, "line ignored: " + why);
    addDetail(finding, "reason", reason);
}

void takeLine(void* context, NamesFileLine& read) {
    NamesWalk& walk = *static_cast<NamesWalk*>(context);
    CheckReport& report = *walk.report;
    const int32_t line = walk.lineNumber;
    const bool continuation = walk.continued;
    // Only the first read of a byte file is tested for the big-endian mark. Once it is seen, later
    // lines are counted but not checked.
    if (walk.firstRead && read.bytes && read.readLength >= 2 && static_cast<unsigned char>(read.bytes[0]) == 0xFE &&
        static_cast<unsigned char>(read.bytes[1]) == 0xFF) {
        walk.bigEndianMark = true;
        addCause(report, SeverityWarning, "names-encoding", NamesFile, 1, NoBall,
                 "balls.txt starts with FE FF (big-endian UTF-16), which the module does not read: it reads the "
                 "file as UTF-8 and finds no names; save it as UTF-8 or as UTF-16 little-endian");
    }
    walk.firstRead = false;
    // A read that fills NamesLineReadLimit without a newline means the next read continues this
    // line. The split is reported once, on the first piece.
    walk.continued = !read.endedAtNewline && read.readLength == NamesLineReadLimit;
    if (read.endedAtNewline)
        ++walk.lineNumber;
    if (walk.continued && !continuation) {
        addFinding(report, SeverityWarning, "names-line-split", NamesFile, line, NoBall,
                   "the line is longer than " + std::to_string(NamesLineReadLimit) +
                       (read.bytes ? " bytes" : " units") +
                       ": it is cut there and its rest is read as a line of its own");
    }
    if (walk.bigEndianMark)
        return;

    // text16Length stops at the first zero unit, so original is the text the module kept. It can
    // be shorter than what was read.
    const size_t held = text16Length(read.text);
    const std::u16string original(read.text, held);
    if (read.bytes) {
        // For byte input, a decode that stops before readLength means a byte ended the line. That
        // byte is described as a zero, a four-byte form, a continuation byte (0x80 to 0xBF) or
        // another byte, and its column counts bytes from 1.
        const uint32_t decoded = decodedBytes(read.bytes, read.readLength);
        if (decoded < read.readLength) {
            const unsigned char stop = static_cast<unsigned char>(read.bytes[decoded]);
            char byte[8];
            snprintf(byte, sizeof byte, "%02X", stop);
            size_t at = decoded;
            const uint32_t form = nameNextCodePoint(read.bytes, read.readLength, &at);
            const std::string inCodePage = "(in Windows-1252 it is " + ansiText(read.bytes + decoded, 1) +
                                           "; is the file saved in an 8-bit code page such as ANSI?),";
            const std::string what =
                stop == 0 ? "a zero byte"
                : form >= 0x10000 && form < 0x110000
                    ? std::string("a character beyond U+FFFF (byte ") + byte +
                          ", a four-byte form such as an emoji), which the module does not "
                          "decode,"
                : stop >= 0x80 && stop <= 0xBF
                    ? std::string("byte ") + byte + ", which cannot start a character " + inCodePage
                    : std::string("byte ") + byte + ", which is not UTF-8 " + inCodePage;
            Finding& finding = addFinding(
                report, SeverityWarning, "names-undecodable", NamesFile, line, NoBall,
                what + " at column " + std::to_string(decoded + 1) + " ends the line: it reads " + shown(original));
            addDetail(finding, "column", static_cast<int64_t>(decoded) + 1);
        } else if (!wellFormedUtf8(read.bytes, read.readLength)) {
            addFinding(report, SeverityWarning, "names-not-utf8", NamesFile, line, NoBall,
                       "the line is not well-formed UTF-8 (is the file saved in an 8-bit code page such as ANSI?): in "
                       "Windows-1252 it reads " +
                           ansiText(read.bytes, read.readLength) + ", the module reads it as " + shown(original));
        }
    } else if (held < read.readLength) {
        Finding& finding = addFinding(report, SeverityWarning, "names-undecodable", NamesFile, line, NoBall,
                                      "a zero unit at column " + std::to_string(held + 1) + " ends the line");
        addDetail(finding, "column", static_cast<int64_t>(held) + 1);
    }

    // parseNamesLine works on the decoded text, and only NamesLinePair goes on to the checks
    // below.
    const NamesLine parsed = parseNamesLine(read.text);
    switch (parsed.outcome) {
        case NamesLineEmpty:
            return;
        case NamesLineSection:
            ignored(report, line, "section", "a line starting with [ is skipped as a whole");
            return;
        case NamesLineNoSeparator: {
            const size_t hash = original.find(u'#');
            // If the text before any '#' is blank, this is a blank or comment line and is not
            // reported. With no '#', substr takes the whole line.
            if (onlyBlanks(original.substr(0, hash)))
                return;  // a blank or comment line
            // A ',' after the '#' means the comment swallowed the separator.
            if (hash != std::u16string::npos && original.find(u',', hash) != std::u16string::npos)
                ignored(report, line, "no-comma", "the '#' starts a comment before the first ',': " + shown(original));
            else
                ignored(report, line, "no-comma", "there is no ',' between a number and a name: " + shown(original));
            return;
        }
        case NamesLineNoName:
            ignored(report, line, "nothing-after-comma", "nothing follows the ',': " + shown(original));
            return;
        case NamesLineNoNumber:
            ignored(report, line, "no-number", "no ball number before the ',': " + shown(original));
            return;
        case NamesLinePair:
            break;
    }

    const int32_t number = parsed.number;
    const std::u16string before = original.substr(0, original.find(u','));
    if (parsed.numberTail) {
        addFinding(report, SeverityWarning, "names-number-tail", NamesFile, line, number,
                   "the text before the ',', " + quoted(toUtf8(before)) + ", is read as ball " +
                       std::to_string(number) +
                       ": what follows the digits is ignored (hexadecimal needs a lower-case 0x at the very start)");
    }
    if (parsed.numberWrapped) {
        addFinding(report, SeverityWarning, "names-number-wrapped", NamesFile, line, number,
                   quoted(toUtf8(before)) + " is outside 0 to 65535 and is taken modulo 65536: it names ball " +
                       std::to_string(number));
    }
    // The map is keyed by the wrapped number, so "65537," and "1," name the same ball and the
    // later line is reported.
    const std::map<uint16_t, int32_t>::const_iterator first = walk.firstLine.find(parsed.number);
    if (first != walk.firstLine.end()) {
        addFinding(report, SeverityWarning, "names-duplicate", NamesFile, line, number,
                   "ball " + std::to_string(number) + " is already named on line " + std::to_string(first->second) +
                       ": the first line counts, this one is ignored");
        return;
    }
    walk.firstLine[parsed.number] = line;
    const std::string name = toUtf8(parsed.name, parsed.nameLength);
    if (parsed.commentCut) {
        addFinding(report, SeverityNote, "name-comment", NamesFile, line, number,
                   "'#' starts a comment, also inside a name: the name is " + quoted(name));
    }
    const int32_t count = checkedCount(report);
    // A count of 0 or below means no catalogue is known, and the range check is skipped.
    if (count > 0 && (number == 0 || number > count)) {
        addFinding(report, SeverityWarning, "names-outside-catalogue", NamesFile, line, number,
                   "ball " + std::to_string(number) + " is not in the catalogue (balls 1 to " + std::to_string(count) +
                       "): the name " + quoted(name) + " is never shown");
    }
}

// The names the game's ball table receives, through afsReadBalls.
void checkWrittenNames(CheckReport& report, const NamesWalk& walk) {
    // afsReadBalls runs on a zeroed table of count records. Each record's name field is then
    // compared with the loaded UTF-8 name, for balls 1 to count only.
    const DisplayNameMap* names = displayNameMap();
    const int32_t count = checkedCount(report);
    if (!names || count <= 0)
        return;
    std::vector<uint8_t> table(static_cast<size_t>(count) * BallRecordBytes, 0);
    afsReadBalls(table.data());
    for (int32_t n = 1; n <= count; ++n) {
        const DisplayNameMap::const_iterator found = names->find(static_cast<uint16_t>(n));
        if (found == names->end() || !found->second.name)
            continue;
        const std::map<uint16_t, int32_t>::const_iterator line = walk.firstLine.find(static_cast<uint16_t>(n));
        // The line is 0 for a name the walk never saw on a line.
        const int32_t lineNumber = line == walk.firstLine.end() ? 0 : line->second;
        const char* name = found->second.name;
        const size_t length = strlen(name);
        const char* field = reinterpret_cast<const char*>(table.data()) + static_cast<size_t>(n - 1) * BallRecordBytes;
        // strnlen bounds the read at BallNameBytes, so a field filled to its end without a zero is
        // taken whole.
        const std::string written(field, strnlen(field, BallNameBytes));
        if (length == 0) {
            addFinding(report, SeverityWarning, "name-empty", NamesFile, lineNumber, n,
                       "the name is empty: the game shows no name for this ball");
        } else if (written.size() < length) {
            // The cut falls inside a character when the first byte left out is a continuation byte
            // (10xxxxxx). For example, "é" is C3 A9, and cutting after C3 leaves A9 out.
            const bool split = (static_cast<unsigned char>(name[written.size()]) & 0xC0) == 0x80;
            addFinding(report, SeverityWarning, "name-cut", NamesFile, lineNumber, n,
                       "the name is " + std::to_string(length) + " bytes in UTF-8: the game shows its first " +
                           std::to_string(written.size()) + " bytes" +
                           (split ? ", which ends inside a character," : "") + " " + quoted(written));
        }
    }
}

}  // namespace

void checkNames(CheckReport& report) {
    // The path is built from the host's loader folder, as the module builds it, and must fit in
    // PathUnits units.
    const char16_t* pieces[] = {hostLoaderDir(), u"GDB\\balls\\balls.txt"};
    char16_t path[PathUnits];
    if (!joinPath(path, pieces)) {
        addFinding(report, SeverityWarning, "path-too-long", NamesFile, 0, NoBall,
                   "the path of balls.txt does not fit the module's 1024-unit buffer: no display names are read");
        return;
    }
    const NameLookup namesName = lookUpName(report.ballsPath, "balls.txt", false);
    // The platform layer judges existence on the built path. The lookup in report.ballsPath only
    // supplies the near miss and the case note.
    if (!platformPathExists(path)) {
        if (!namesName.nearMiss.empty()) {
            addFinding(
                report, SeverityWarning, "names-misnamed", NamesFile, 0, NoBall,
                "there is no balls.txt" + didYouMean(namesName, "balls.txt") + ": the game shows the folder names");
        } else {
            addFinding(report, SeverityNote, "names-absent", NamesFile, 0, NoBall,
                       "there is no balls.txt: the game shows the folder names");
        }
        return;
    }
    noteNameCase(report, namesName, NamesFile, NoBall, "balls.txt");
    std::string bytes;
    // The raw bytes are read only when the lookup found the file. A failed read, or a file over 64
    // MiB, just skips the encoding check.
    if (namesName.found && readDiskFile(diskPath(report.ballsPath, namesName.actual), 64u << 20, &bytes))
        checkNamesEncoding(report, bytes);
    // loadDisplayNames fills the map that checkWrittenNames reads. readNamesLines then walks the
    // same file line by line for the line reports.
    loadDisplayNames();
    NamesWalk walk;
    walk.report = &report;
    NamesEncoding encoding = NamesUtf8;
    if (!readNamesLines(path, takeLine, &walk, &encoding)) {
        addFinding(report, SeverityWarning, "names-unreadable", NamesFile, 0, NoBall,
                   "balls.txt cannot be read (\"Unable to read balls map\"): the game shows the folder names");
        return;
    }
    checkWrittenNames(report, walk);
}
