// map.txt: the catalogue as the module reads it (loadBallCatalogue), and the
// lines behind each value. Lines are told apart by the module's own INI
// reader, given one line at a time as the module gives it the whole file.
#include <stdio.h>
#include <string.h>

#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/ini_reader.h"
#include "check.h"
#include "core/host_contract.h"
#include "core/paths.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "serving/preview_file.h"

namespace {

// The file name that every finding carries, written with forward slashes; the path actually read
// is built from the loader directory in checkCatalogue.
const char* const MapFile = "GDB/balls/map.txt";

// The kinds are also turned into numbers by std::to_string to build key ids, such as
// "1\nball.count" for a key in the ball section.
enum SectionKind { SectionNone, SectionBall, SectionNames, SectionOther };

// What the reader makes of one line on its own.
struct MapLine {
    // 1-based, counted the way readLines counts breaks, so a CR LF pair is one line.
    int32_t number;
    // Set when the line on its own gives the reader a section and no key; the line also counts as
    // a header when that section has no name.
    bool header;
    // Set when the line on its own gives the reader a key; name and value then hold that key's
    // text.
    bool key;
    std::wstring name;  // the section's name for a header, else the key
    std::wstring value;
    SectionKind section;  // the section the line stands in
};

// Compares ignoring case for ASCII letters only; other characters must match exactly. Both strings
// must end together: "Ball" matches L"ball", but "ball" does not match L"balls" because b[4] is
// not the terminator.
bool sameName(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        wchar_t x = a[i];
        wchar_t y = b[i];
        if (x >= L'A' && x <= L'Z')
            x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z')
            y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y)
            return false;
    }
    // The loop stops at the end of the shorter string, so equal lengths are checked here.
    return i == a.size() && b[i] == 0;
}

// Lowers ASCII letters only before converting to UTF-8, so keys that differ only in ASCII case get
// the same id in KeyLines and in the duplicate check.
std::string lowered(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return toUtf8(out);
}

// One line through the reader, preceded by the line break the module puts
// before the file's first byte.
MapLine readLine(const char* start, size_t length, int32_t number) {
    // Each line gets a fresh reader, so only the line itself decides whether it is a header or a
    // key. The section it belongs to is filled in later by readLines.
    MapLine line{number, false, false, std::wstring(), std::wstring(), SectionNone};
    std::string text = "\n";
    text.append(start, length);
    CatalogueIni ini;
    ini.LoadData(text.data(), text.size());
    CatalogueIni::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const CatalogueIni::Entry& section : sections) {
        CatalogueIni::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        // A section with no keys can only come from a header line. Its name decides the section
        // kind in readLines.
        if (keys.empty() && section.pItem[0] != 0) {
            line.header = true;
            line.name = section.pItem;
        } else if (keys.empty()) {
            line.header = true;  // "[ ]": the nameless section again
        }
        // One line yields at most one key in practice. If the value lookup returns null, the value
        // is kept as empty.
        for (const CatalogueIni::Entry& key : keys) {
            line.key = true;
            line.name = key.pItem;
            const wchar_t* value = ini.GetValue(section.pItem, key.pItem, L"");
            line.value = value ? value : L"";
        }
    }
    return line;
}

// The file's lines (ending at CR, LF or CR LF) as the reader sees them.
std::vector<MapLine> readLines(const char* text, size_t length) {
    // The section carries over from the latest header onward: an empty name gives SectionNone, the
    // two catalogue names give Ball and Names, and any other name gives Other. A header line gets
    // the section it opens.
    std::vector<MapLine> lines;
    SectionKind section = SectionNone;
    size_t start = 0;
    int32_t number = 1;
    // The loop stops once start reaches the end, so a final line break does not add an empty last
    // line.
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            ++end;
        MapLine line = readLine(text + start, end - start, number);
        if (line.header) {
            if (line.name.empty())
                section = SectionNone;
            else if (sameName(line.name, CatalogueBallSection))
                section = SectionBall;
            else if (sameName(line.name, CatalogueNameSection))
                section = SectionNames;
            else
                section = SectionOther;
        }
        line.section = section;
        lines.push_back(line);
        if (end < length && text[end] == '\r' && end + 1 < length && text[end + 1] == '\n')
            ++end;
        start = end + 1;
        ++number;
    }
    return lines;
}

// Ids are built as "section number\nlowered key". A later occurrence of a key overwrites the
// earlier one, matching the line whose value the reader keeps.
struct KeyLines {
    std::map<std::string, int32_t> last;  // "section\nkey" in lower case to its last line
};

// Returns 0 when the key never appears in that section; findings use 0 to mean "no line".
int32_t lastLine(const KeyLines& keys, SectionKind section, const wchar_t* key) {
    const std::map<std::string, int32_t>::const_iterator found =
        keys.last.find(std::to_string(section) + "\n" + lowered(key));
    return found == keys.last.end() ? 0 : found->second;
}

// Keys outside any section are left out because no lookup asks for them.
KeyLines keyLinesOf(const std::vector<MapLine>& lines) {
    KeyLines keys;
    for (const MapLine& line : lines) {
        if (line.key && line.section != SectionNone)
            keys.last[std::to_string(line.section) + "\n" + lowered(line.name)] = line.number;
    }
    return keys;
}

// map.txt decoded from the encoding it was saved in, and written again in
// Windows-1252: what the file holds once saved as ANSI.
struct MapText {
    // The encoding is detected once. ansi holds the text as Windows-1252, or the bytes unchanged
    // when the file is already ANSI.
    TextEncoding encoding;
    std::string ansi;
    // Per line (1-based), the characters Windows-1252 cannot hold, as UTF-8.
    std::map<int32_t, std::string> unmappable;
    // The first line beyond ASCII that is not a comment: its number, its text
    // as saved and as the module reads it.
    int32_t sampleLine;
    // Both samples are stored as UTF-8: the first as the line was written, the second as its bytes
    // read one by one in Windows-1252.
    std::string sampleMeant;
    std::string sampleRead;
};

// A line counts when its first character other than a space or tab is ';' or '#', or when it has
// no such character.
bool commentOrBlank(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == ';' || line[first] == '#';
}

// Detection order: a UTF-16 mark (FF FE is little-endian, FE FF big-endian), then the UTF-8 mark
// EF BB BF, then unmarked UTF-16, then well-formed UTF-8. UTF-8 is only considered when some byte
// is 0x80 or above, so pure ASCII stays ANSI.
MapText decodeMap(const char* bytes, size_t length) {
    MapText map{EncodingAnsi, std::string(), {}, 0, std::string(), std::string()};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    bool beyondAscii = false;
    for (size_t i = 0; i < length; ++i)
        beyondAscii = beyondAscii || p[i] >= 0x80;
    std::vector<uint32_t> text;
    size_t from = 0;
    if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        map.encoding = p[0] == 0xFF ? EncodingUtf16Le : EncodingUtf16Be;
        from = 2;
    } else if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        map.encoding = EncodingUtf8Mark;
        from = 3;
    } else if (utf16WithoutMark(bytes, length) != EncodingAnsi) {
        map.encoding = utf16WithoutMark(bytes, length);
    } else if (beyondAscii && wellFormedUtf8(bytes, length)) {
        map.encoding = EncodingUtf8;
    }
    // Code units are read in pairs, and a trailing odd byte is dropped. A high surrogate followed
    // by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
    // surrogate is kept as it is.
    if (map.encoding == EncodingUtf16Le || map.encoding == EncodingUtf16Be) {
        const bool little = map.encoding == EncodingUtf16Le;
        for (size_t i = from; i + 1 < length; i += 2) {
            uint32_t unit = little ? p[i] | p[i + 1] << 8 : p[i] << 8 | p[i + 1];
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
                const uint32_t next = little ? p[i + 2] | p[i + 3] << 8 : p[i + 2] << 8 | p[i + 3];
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    i += 2;
                }
            }
            text.push_back(unit);
        }
    } else if (map.encoding != EncodingAnsi) {
        // nameNextCodePoint advances i itself. A result of 0x110000 or more is treated as a single
        // byte offset by 0x110000 and is read through Windows-1252.
        for (size_t i = from; i < length;) {
            const uint32_t c = nameNextCodePoint(bytes, length, &i);
            text.push_back(c >= 0x110000 ? windows1252ToCodePoint(static_cast<uint8_t>(c - 0x110000)) : c);
        }
    } else {
        // ANSI text needs no conversion, unmappable list or sample, so the function returns here.
        map.ansi.assign(bytes, length);
        return map;
    }
    // Written again in Windows-1252, line by line.
    int32_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            map.ansi += static_cast<char>(text[i]);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                map.ansi += static_cast<char>(text[++i]);
            ++line;
            continue;
        }
        // The byte starts as '?' for code points that Windows-1252 cannot hold. Each such
        // character is also gathered as UTF-8 under its line.
        uint8_t byte = '?';
        if (!codePointToWindows1252(text[i], &byte))
            map.unmappable[line] += codePointsToUtf8({text[i]});
        map.ansi += static_cast<char>(byte);
    }
    if (map.encoding != EncodingUtf8 && map.encoding != EncodingUtf8Mark)
        return map;
    // The first line that is not a comment and holds UTF-8 beyond ASCII: what
    // it says, and what the module, reading its bytes one by one, makes of it.
    line = 1;
    // Walks the raw bytes again from after any mark, counting lines the same way. For example, "é"
    // saved as C3 A9 reads as "Ã©" once each byte is taken as Windows-1252.
    for (size_t start = from; start < length; ++line) {
        size_t end = start;
        bool beyond = false;
        for (; end < length && p[end] != '\n' && p[end] != '\r'; ++end)
            beyond = beyond || p[end] >= 0x80;
        const std::string saved(bytes + start, end - start);
        if (beyond && wellFormedUtf8(saved.data(), saved.size()) && !commentOrBlank(saved)) {
            std::vector<uint32_t> read;
            for (unsigned char c : saved)
                read.push_back(windows1252ToCodePoint(c));
            map.sampleLine = line;
            map.sampleMeant = saved;
            map.sampleRead = codePointsToUtf8(read);
            break;
        }
        // Steps over CR LF as one break, so the line count matches the re-encoding pass.
        start = end + (end + 1 < length && p[end] == '\r' && p[end + 1] == '\n' ? 2 : 1);
    }
    return map;
}

// utf8Mark only adds a hint to keys found outside any section. Unknown sections are reported on
// their header line, and keys in them are not checked further.
void checkLines(CheckReport& report, const std::vector<MapLine>& lines, bool utf8Mark) {
    for (const MapLine& line : lines) {
        if (line.header && line.section == SectionOther) {
            addFinding(
                report, SeverityWarning, "unknown-section", MapFile, line.number, NoBall,
                "section [" + toUtf8(line.name) + "] is not read: the catalogue reads only [ball] and [ball name]");
        }
        if (!line.key)
            continue;
        const std::string key = toUtf8(line.name);
        if (line.section == SectionNone) {
            addFinding(report, SeverityWarning, "outside-section", MapFile, line.number, NoBall,
                       "key " + quoted(key) + " stands before any section header and is not read" +
                           (utf8Mark ? " (the UTF-8 mark hides the section header of line 1)" : ""));
            continue;
        }
        if (line.section != SectionBall)
            continue;
        // This spelling is tested before the unknown-key check so that it gets its own message,
        // which quotes the height currently in the report.
        if (sameName(line.name, L"preview.height")) {
            addFinding(report, SeverityWarning, "preview-height-key", MapFile, line.number, NoBall,
                       "the module reads the height from \"preview.heigh\" (no final t): this line is not read and "
                       "the height stays " +
                           std::to_string(report.previewHeight));
        } else if (!sameName(line.name, CatalogueCountKey) && !sameName(line.name, CatalogueWidthKey) &&
                   !sameName(line.name, CatalogueHeightKey)) {
            addFinding(report, SeverityWarning, "unknown-key", MapFile, line.number, NoBall,
                       "key " + quoted(key) + " in [ball] is not read (the keys are ball.count, preview.width and " +
                           "preview.heigh)");
        }
    }
    std::map<std::string, int32_t> earlier;
    for (const MapLine& line : lines) {
        if (!line.key || line.section == SectionNone)
            continue;
        const std::string id = std::to_string(line.section) + "\n" + lowered(line.name);
        const std::map<std::string, int32_t>::iterator found = earlier.find(id);
        if (found != earlier.end()) {
            addFinding(report, SeverityWarning, "replaced-key", MapFile, found->second, NoBall,
                       "key " + quoted(toUtf8(line.name)) + " is given again on line " + std::to_string(line.number) +
                           ", whose value replaces this one");
        }
        earlier[id] = line.number;
    }
}

// Any ';' or '#' anywhere in the value triggers the hint, since the reader keeps the whole rest of
// the line as the value.
std::string commentHint(const std::string& value) {
    if (value.find(';') != std::string::npos || value.find('#') != std::string::npos)
        return " (a comment after a value is part of the value: put comments on lines of their own)";
    return "";
}

void checkCount(CheckReport& report, const CatalogueIni& ini, const KeyLines& keys, int32_t count,
                const std::string& cause) {
    const int32_t line = lastLine(keys, SectionBall, CatalogueCountKey);
    const wchar_t* text = ini.GetValue(CatalogueBallSection, CatalogueCountKey, nullptr);
    const std::string stop =
        ": the catalogue holds no ball, and the module unloads itself (\"Ball not found! "
        "unload quindral.\")";
    if (!text) {
        addFinding(report, SeverityError, "count-missing", MapFile, 0, NoBall,
                   "there is no ball.count in section [ball]" + cause + stop);
        return;
    }
    const std::string value = toUtf8(std::wstring(text));
    int32_t parsed = 0;
    // For example, "3 ; three" is not wholly a number, so it is reported with the comment hint
    // rather than read as 3.
    if (!parseCatalogueInteger(text, &parsed)) {
        addFinding(report, SeverityError, "count-unusable", MapFile, line, NoBall,
                   "ball.count value " + quoted(value) + " is not wholly a number" + commentHint(value) + stop);
    } else if (parsed <= 0) {
        addFinding(report, SeverityError, "count-not-positive", MapFile, line, NoBall,
                   "ball.count is " + std::to_string(parsed) + stop);
    } else if (parsed > count) {
        addFinding(report, SeverityWarning, "count-capped", MapFile, line, NoBall,
                   "ball.count is " + std::to_string(parsed) + ", more than the " + std::to_string(count) +
                       " balls the catalogue holds: only balls 1 to " + std::to_string(count) + " are offered");
    }
}

// Warns for each size key that is present but not wholly a number, stating the value the report
// holds instead. The layout of the preview payload then decides whether previews can be served at
// all.
void checkPreviewSize(CheckReport& report, const CatalogueIni& ini, const KeyLines& keys) {
    const wchar_t* const names[2] = {CatalogueWidthKey, CatalogueHeightKey};
    const int32_t values[2] = {report.previewWidth, report.previewHeight};
    int32_t lines[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        lines[i] = lastLine(keys, SectionBall, names[i]);
        const wchar_t* text = ini.GetValue(CatalogueBallSection, names[i], nullptr);
        int32_t parsed = 0;
        if (text && !parseCatalogueInteger(text, &parsed)) {
            const std::string value = toUtf8(std::wstring(text));
            addFinding(report, SeverityWarning, "preview-size-unusable", MapFile, lines[i], NoBall,
                       toUtf8(std::wstring(names[i])) + " value " + quoted(value) + " is not wholly a number" +
                           commentHint(value) + ": " + std::to_string(values[i]) + " is used");
        }
    }
    uint32_t texture = 0;
    uint32_t texturesEnd = 0;
    uint32_t payload = 0;
    // Lays out count + 1 previews, one for each number from 0 to the ball count. Only success is
    // kept; the computed sizes are thrown away.
    report.previewSizeUsable = previewPayloadSizes(static_cast<uint32_t>(report.ballCount) + 1, report.previewWidth,
                                                   report.previewHeight, &texture, &texturesEnd, &payload);
    const std::string size = std::to_string(report.previewWidth) + " x " + std::to_string(report.previewHeight);
    if (!report.previewSizeUsable) {
        // The finding points at the width's line if there is one, else the height's line, else 0.
        addFinding(report, SeverityError, "preview-size-invalid", MapFile, lines[0] ? lines[0] : lines[1], NoBall,
                   "previews of " + size +
                       " cannot be laid out (each side must be 1 to 65535 and the file must fit "
                       "in 4 GiB): the module serves no preview file (\"Unable to allocate buffer for binId=36\") and "
                       "the menu shows the game's own pictures");
    } else if (report.previewWidth == report.previewHeight) {
        // The menu files are only checked when the previews are square.
        checkMenuFiles(report, lines[0] ? lines[0] : lines[1]);
    }
}

// The [ball name] keys: which ones the module asks for, and what it gets.
void checkFolderKeys(CheckReport& report, const std::vector<MapLine>& lines, const CatalogueIni& ini,
                     const KeyLines& keys) {
    // First pass: every [ball name] key whose text is not exactly a decimal number from 0 to count
    // is reported. Second pass: balls 1 to count are checked for a missing, empty or quoted folder
    // name.
    const int32_t count = checkedCount(report);
    for (const MapLine& line : lines) {
        if (!line.key || line.section != SectionNames)
            continue;
        bool asked = false;
        // Compares the exact text of the key, so with count 3 only "0", "1", "2" and "3" are asked
        // for.
        for (int32_t n = 0; n <= count && !asked; ++n)
            asked = line.name == std::to_wstring(n);
        if (asked)
            continue;
        const std::string key = toUtf8(line.name);
        int32_t number = 0;
        // A key starting with 1 to 9 that parses above count is reported as beyond ball.count,
        // like "7" when count is 3. A key such as "02" that parses to 2 falls to the next branch.
        if (parseCatalogueInteger(line.name.c_str(), &number) && number > count && line.name[0] >= L'1' &&
            line.name[0] <= L'9') {
            addFinding(report, SeverityWarning, "folder-beyond-count", MapFile, line.number, NoBall,
                       "ball " + key + " is beyond ball.count (" + std::to_string(count) + "): folder " +
                           quoted(toUtf8(line.value)) + " is not offered");
        } else if (parseCatalogueInteger(line.name.c_str(), &number) && number >= 0 && number <= count) {
            addFinding(report, SeverityWarning, "folder-key-unread", MapFile, line.number, NoBall,
                       "key " + quoted(key) + " is not the key " + std::to_string(number) +
                           ": the module asks for the ball number in decimal, without leading zeros or sign");
        } else {
            addFinding(report, SeverityWarning, "folder-key-unread", MapFile, line.number, NoBall,
                       "key " + quoted(key) + " in [ball name] is not a ball number of the catalogue and is not read");
        }
    }
    // Ball 0 is not checked here, even though its key is asked for in the first pass.
    for (int32_t n = 1; n <= count; ++n) {
        const std::wstring key = std::to_wstring(n);
        const wchar_t* value = ini.GetValue(CatalogueNameSection, key.c_str(), nullptr);
        // This is the folder the catalogue holds for ball n, quoted when the key is missing.
        const char16_t* folder = Catalogue.folderNames[n];
        const std::string folderText = folder ? toUtf8(folder, text16Length(folder)) : std::string();
        if (!value) {
            addFinding(
                report, SeverityWarning, "folder-default", MapFile, 0, n,
                "[ball name] has no key " + std::to_string(n) + ": the folder " + quoted(folderText) + " is used");
        } else if (value[0] == 0) {
            addFinding(report, SeverityWarning, "folder-empty", MapFile, lastLine(keys, SectionNames, key.c_str()), n,
                       "the folder name is empty: the module looks for ball.bin and preview.png in GDB\\balls "
                       "itself");
        } else if (value[0] == L'"' || value[wcslen(value) - 1] == L'"') {
            addFinding(
                report, SeverityWarning, "folder-quoted", MapFile, lastLine(keys, SectionNames, key.c_str()), n,
                "quotes are part of the folder name " + quoted(folderText) + ": map.txt values are taken literally");
        }
    }
}

// The leading decimal number of a value that is not wholly one ("3 ; three").
int32_t leadingNumber(const wchar_t* text) {
    // Reads digits until a non-digit, or until the value reaches 100000. "12abc" gives 12, and
    // "1234567" stops at 123456. Without a leading digit the result is 0, the same as for "0".
    int32_t value = 0;
    size_t i = 0;
    for (; text[i] >= L'0' && text[i] <= L'9' && value < 100000; ++i)
        value = value * 10 + (text[i] - L'0');
    return i > 0 ? value : 0;
}

// When the module's catalogue holds no ball: the catalogue the file meant,
// read from its text as saved in ANSI, set in the module's record so that the
// balls and names can be checked all the same.
void presumeCatalogue(CheckReport& report, const std::string& ansi) {
    // The reader gets the module's leading line break, while line numbers come from the text
    // without it, as in checkCatalogue.
    const std::string text = "\n" + ansi;
    CatalogueIni ini;
    ini.LoadData(text.data(), text.size());
    const std::vector<MapLine> lines = readLines(ansi.data(), ansi.size());
    const KeyLines keys = keyLinesOf(lines);
    // The count comes from the first source that gives one: a wholly positive ball.count, then its
    // leading number, then the highest [ball name] key from 1 to CatalogueMaximumBalls written
    // without a leading zero.
    int32_t count = 0;
    const wchar_t* value = ini.GetValue(CatalogueBallSection, CatalogueCountKey, nullptr);
    if (value && parseCatalogueInteger(value, &count) && count > 0) {
        report.presumedFrom = "ball.count " + std::to_string(count);
    } else if (value && leadingNumber(value) > 0) {
        count = leadingNumber(value);
        report.presumedFrom = "the number at the start of ball.count " + quoted(toUtf8(std::wstring(value)));
    } else {
        count = 0;
        for (const MapLine& line : lines) {
            int32_t number = 0;
            if (line.key && line.section == SectionNames && line.name[0] >= L'1' && line.name[0] <= L'9' &&
                parseCatalogueInteger(line.name.c_str(), &number) && number > count &&
                number <= int32_t(CatalogueMaximumBalls))
                count = number;
        }
        report.presumedFrom = "the highest ball number in [ball name]";
    }
    // With no count from any source, nothing is presumed and presumedFrom is left empty.
    if (count <= 0) {
        report.presumedFrom.clear();
        return;
    }
    // The count is capped after presumedFrom is set, so the text may quote a larger number than
    // the one used.
    if (count > int32_t(CatalogueMaximumBalls))
        count = CatalogueMaximumBalls;
    // Fills folder names 0 to count with the [ball name] value, or with "Ball %03d" when the key
    // is missing: ball 7 becomes "Ball 007".
    for (int32_t n = 0; n <= count; ++n) {
        char fallback[16];
        snprintf(fallback, sizeof fallback, "Ball %03d", n);
        const std::wstring key = std::to_wstring(n);
        // The fallback is ASCII, so widening it byte by byte into wchar_t is exact.
        const std::wstring defaultName(fallback, fallback + strlen(fallback));
        const wchar_t* name = ini.GetValue(CatalogueNameSection, key.c_str(), defaultName.c_str());
        const std::u16string folder = toUtf16(toUtf8(std::wstring(name)));
        // If allocation fails, the function returns here: names already replaced stay, and the
        // count and sizes are not set.
        char16_t* copy = static_cast<char16_t*>(platformHeapAlloc((folder.size() + 1) * sizeof(char16_t)));
        if (!copy)
            return;
        memcpy(copy, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
        // The previous name is freed before its slot is replaced, so each slot holds one block
        // from the platform heap.
        if (Catalogue.folderNames[n])
            platformHeapFree(Catalogue.folderNames[n]);
        Catalogue.folderNames[n] = copy;
    }
    // 512 x 128 is used for a size that is missing or not wholly a number.
    int32_t width = 512;
    int32_t height = 128;
    const wchar_t* widthText = ini.GetValue(CatalogueBallSection, CatalogueWidthKey, nullptr);
    const wchar_t* heightText = ini.GetValue(CatalogueBallSection, CatalogueHeightKey, nullptr);
    if (!widthText || !parseCatalogueInteger(widthText, &width))
        width = 512;
    if (!heightText || !parseCatalogueInteger(heightText, &height))
        height = 128;
    Catalogue.ballCount = count;
    Catalogue.previewWidth = width;
    Catalogue.previewHeight = height;
    report.presumedCount = count;
    report.previewWidth = width;
    report.previewHeight = height;
    // Runs the same preview and folder checks as for a catalogue the module loaded, using the
    // presumed record.
    checkPreviewSize(report, ini, keys);
    checkFolderKeys(report, lines, ini, keys);
}

// Appended to each encoding finding as the remedy.
const char* const SaveAsAnsi = "save it as ANSI / Windows-1252 (in Notepad: Save as, Encoding ANSI)";

// The encoding of map.txt, reported as the cause of what follows from it.
// `lines` are the file's lines as the module reads them, `meant` as they read
// once the file is saved as ANSI.
void checkEncoding(CheckReport& report, const MapText& map, const std::vector<MapLine>& lines,
                   const std::vector<MapLine>& meant) {
    // When the module found no ball, the encoding is reported as an error because it is given as
    // the cause of that failure.
    const Severity severity = report.ballCount > 0 ? SeverityWarning : SeverityError;
    const std::string sample = map.sampleLine > 0
                                   ? "; line " + std::to_string(map.sampleLine) + " reads " + quoted(map.sampleMeant) +
                                         " in UTF-8, but the module reads " + quoted(map.sampleRead)
                                   : std::string();
    switch (map.encoding) {
        case EncodingAnsi:
            return;
        case EncodingUtf8Mark: {
            std::string what =
                "map.txt is saved as UTF-8 with a mark (its first bytes are EF BB BF); the module reads map.txt in "
                "the ANSI code page, so the three bytes are the start of line 1";
            if (!lines.empty() && lines[0].header)
                what += " (the reader still sees a section header there)";
            else if (!lines.empty())
                what += ", and a section header on that line is not seen: the keys under it belong to no section";
            Finding& finding =
                addCause(report, severity, "utf8-mark", MapFile, 1, NoBall, what + sample + "; " + SaveAsAnsi);
            addDetail(finding, "encoding", "UTF-8 with a mark");
            break;
        }
        case EncodingUtf8: {
            if (map.sampleLine == 0)
                return;  // beyond ASCII in comments only: nothing the module reads changes
            Finding& finding = addCause(report, severity, "map-utf8", MapFile, map.sampleLine, NoBall,
                                        "map.txt is saved as UTF-8; the module reads map.txt in the ANSI code page "
                                        "(Windows-1252), where every letter beyond ASCII becomes two or three "
                                        "others" +
                                            sample + "; " + SaveAsAnsi);
            addDetail(finding, "encoding", "UTF-8");
            break;
        }
        case EncodingUtf16Le:
        case EncodingUtf16Be: {
            Finding& finding =
                addCause(report, severity, "map-utf16", MapFile, 1, NoBall,
                         std::string("map.txt is saved as UTF-16 (") +
                             (map.encoding == EncodingUtf16Le ? "little-endian" : "big-endian") +
                             "); the module reads map.txt in the ANSI code page, one byte a character, so every second "
                             "character it sees is a zero and it finds none of the sections and keys; " +
                             SaveAsAnsi);
            addDetail(finding, "encoding", map.encoding == EncodingUtf16Le ? "UTF-16LE" : "UTF-16BE");
            break;
        }
    }
    // Folder names that the file, saved as ANSI, cannot hold.
    for (const std::pair<const int32_t, std::string>& line : map.unmappable) {
        const MapLine* named = nullptr;
        for (const MapLine& candidate : meant) {
            if (candidate.number == line.first && candidate.key && candidate.section == SectionNames)
                named = &candidate;
        }
        if (!named)
            continue;
        Finding& finding =
            addFinding(report, SeverityWarning, "map-not-1252", MapFile, line.first, NoBall,
                       "the folder name on this line holds characters that Windows-1252 cannot hold (" + line.second +
                           "): map.txt saved as ANSI cannot name that folder, so rename the folder with letters of "
                           "Windows-1252");
        addDetail(finding, "characters", line.second);
    }
}

}  // namespace

// Order matters: the module loads the catalogue first, and its results seed the report. The text
// is then read again for the line checks. If the file cannot be opened, a near miss of its name,
// up to 1 MiB, is used to presume a catalogue.
void checkCatalogue(CheckReport& report) {
    const char16_t* pieces[] = {hostLoaderDir(), u"GDB\\balls\\map.txt"};
    report.catalogueRead = false;
    report.mapEncoding = EncodingAnsi;
    // Without a path that fits, the module reads nothing, so no further check applies.
    if (!joinPath(CataloguePath, pieces)) {
        addFinding(report, SeverityError, "path-too-long", MapFile, 0, NoBall,
                   "the path of map.txt does not fit the module's 1024-unit buffer: the module reads no catalogue");
        return;
    }
    Catalogue.ballCount = loadBallCatalogue();
    report.ballCount = Catalogue.ballCount;
    report.previewWidth = Catalogue.previewWidth;
    report.previewHeight = Catalogue.previewHeight;

    const NameLookup mapName = lookUpName(report.ballsPath, "map.txt", false);
    noteNameCase(report, mapName, MapFile, NoBall, "map.txt");
    size_t length = 0;
    char* text = readCatalogueText(CataloguePath, &length);
    if (!text) {
        addFinding(report, SeverityError, "catalogue-missing", MapFile, 0, NoBall,
                   "map.txt cannot be opened" + didYouMean(mapName, "map.txt") +
                       ": the catalogue holds no ball, and the module unloads itself (\"Ball not found! unload "
                       "quindral.\")");
        // The file meant for map.txt tells what the catalogue would hold.
        std::string meant;
        if (!mapName.nearMiss.empty() && readDiskFile(diskPath(report.ballsPath, mapName.nearMiss), 1u << 20, &meant))
            presumeCatalogue(report, decodeMap(meant.data(), meant.size()).ansi);
        return;
    }
    report.catalogueRead = true;
    // The module's own line break comes first; the file starts after it.
    const char* file = length > 0 ? text + 1 : text;
    const size_t fileLength = length > 0 ? length - 1 : 0;
    const MapText map = decodeMap(file, fileLength);
    report.mapEncoding = map.encoding;
    const bool utf16 = map.encoding == EncodingUtf16Le || map.encoding == EncodingUtf16Be;
    // Lines of a UTF-16 file are checked as they read once it is saved as ANSI.
    const std::vector<MapLine> lines =
        utf16 ? readLines(map.ansi.data(), map.ansi.size()) : readLines(file, fileLength);
    const std::vector<MapLine> meantLines =
        map.encoding == EncodingAnsi ? lines : readLines(map.ansi.data(), map.ansi.size());

    CatalogueIni ini;
    // The reader is loaded from the full text, leading break included, as the module reads it.
    // This must happen before the text is freed.
    ini.LoadData(text, length);
    platformHeapFree(text);

    const KeyLines keys = keyLinesOf(lines);
    checkEncoding(report, map, lines, meantLines);
    checkLines(report, lines, map.encoding == EncodingUtf8Mark && !(!lines.empty() && lines[0].header));
    std::string cause;
    if (map.encoding == EncodingUtf8Mark)
        cause = " (the UTF-8 mark of line 1 hides the section header there)";
    else if (utf16)
        cause = " (map.txt is saved as UTF-16)";
    checkCount(report, ini, keys, static_cast<int32_t>(CatalogueMaximumBalls), cause);
    // Preview and folder checks need the module's own count. Without one, a catalogue is presumed
    // from the ANSI text instead.
    if (report.ballCount > 0) {
        checkPreviewSize(report, ini, keys);
        checkFolderKeys(report, lines, ini, keys);
        return;
    }
    presumeCatalogue(report, map.ansi);
}
