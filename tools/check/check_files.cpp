// Names and text as Windows has them: file and folder names found whatever
// their case, names that look meant for a missing one, and the encodings the
// files may have been saved in.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "check.h"
#include "platform/name_case.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined
// stand for the control characters of the same number, as Windows maps them.
const uint16_t CodePage1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each code point comes from nameNextCodePoint, which advances i, and is folded by nameCaseFold,
// so names compare code point by code point rather than byte by byte.
std::vector<uint32_t> foldedCodePoints(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();)
        out.push_back(nameCaseFold(nameNextCodePoint(text.data(), text.size(), &i)));
    return out;
}

// Edits (insert, delete, replace, swap two neighbours) between two names,
// letters compared without regard to case.
size_t editDistance(const std::string& a, const std::string& b) {
    const std::vector<uint32_t> x = foldedCodePoints(a);
    const std::vector<uint32_t> y = foldedCodePoints(b);
    // d[i][k] holds the edits between the first i code points of x and the first k of y. The first
    // row and column count pure inserts or deletes.
    std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1, 0));
    for (size_t i = 0; i <= x.size(); ++i)
        d[i][0] = i;
    for (size_t k = 0; k <= y.size(); ++k)
        d[0][k] = k;
    for (size_t i = 1; i <= x.size(); ++i) {
        for (size_t k = 1; k <= y.size(); ++k) {
            const size_t change = x[i - 1] == y[k - 1] ? 0 : 1;
            d[i][k] = std::min({d[i - 1][k] + 1, d[i][k - 1] + 1, d[i - 1][k - 1] + change});
            // Two swapped neighbours cost one edit instead of two. For example, "blals" against
            // "balls" gives 1.
            if (i > 1 && k > 1 && x[i - 1] == y[k - 2] && x[i - 2] == y[k - 1])
                d[i][k] = std::min(d[i][k], d[i - 2][k - 2] + 1);
        }
    }
    return d[x.size()][y.size()];
}

bool sameName(const std::string& a, const std::string& b) {
    return sameNameIgnoringCase(a.data(), a.size(), b.data(), b.size());
}

// Only spaces and tabs are stripped, at both ends; a string of blanks alone gives empty.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The extension runs from the last dot on, dot included. A name whose only dot is its first
// character has no extension, so ".txt" is its own stem.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string stemOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Why `entry` looks meant for `name`, or empty when it does not. The rules
// are tried in this order for every entry; the first entry a rule finds wins.
std::string nearReason(const std::string& entry, const std::string& name, bool folder, int rule) {
    // In rule 0, everything after `name` is reported as hidden, even when it holds more than one
    // extension: "balls.txt.bak.txt" hides ".bak.txt".
    switch (rule) {
        case 0:
            // A known extension that Windows Explorer hides: "preview.png.png".
            if (!folder && entry.size() > name.size() + 1 && entry[name.size()] == '.' &&
                sameName(entry.substr(0, name.size()), name)) {
                const std::string hidden = entry.substr(name.size());
                return "Windows hides the extension \"" + hidden + "\" of known file types, so the file shows as \"" +
                       entry.substr(0, name.size()) + "\"";
            }
            return std::string();
        case 1:
            // Blanks here mean spaces and tabs only, as trimmed strips them.
            if (trimmed(entry) != entry && sameName(trimmed(entry), name))
                return "the name has blanks at its start or end";
            return std::string();
        case 2:
            // Folders are skipped. For example, "balls.text" matches "balls.txt" on the stem
            // "balls"; an entry without an extension never matches.
            if (!folder && !extensionOf(entry).empty() && sameName(stemOf(entry), stemOf(name)))
                return "its extension is \"" + extensionOf(entry) + "\", not \"" + extensionOf(name) + "\"";
            return std::string();
        default: {
            // A name of six code points or more allows two edits, a shorter one allows one. For
            // example, "balls.txt" has 9 code points and so allows 2.
            const size_t limit = foldedCodePoints(name).size() >= 6 ? 2 : 1;
            if (editDistance(entry, name) <= limit)
                return "the name is spelled differently";
            return std::string();
        }
    }
}

}  // namespace

// Bytes outside 0x80 to 0x9F are their own code points, since Windows-1252 agrees with Latin-1
// there.
uint32_t windows1252ToCodePoint(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? CodePage1252High[byte - 0x80] : byte;
}

bool codePointToWindows1252(uint32_t c, uint8_t* byte) {
    // A code point with no Windows-1252 byte gives false and leaves *byte untouched. The five
    // control characters in the table map back to their own bytes.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        *byte = static_cast<uint8_t>(c);
        return true;
    }
    for (uint32_t i = 0; i < 32; ++i) {
        if (CodePage1252High[i] == c) {
            *byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

bool wellFormedUtf8(const char* text, size_t length) {
    for (size_t i = 0; i < length;) {
        // Any value at or above 0x110000 from nameNextCodePoint counts as a malformed form, as
        // checkNamesEncoding also takes it.
        if (nameNextCodePoint(text, length, &i) >= 0x110000)
            return false;
    }
    return true;
}

std::string codePointsToUtf8(const std::vector<uint32_t>& text) {
    std::u16string units;
    for (uint32_t c : text) {
        // A code point above U+FFFF becomes a surrogate pair; for example, U+1F600 gives 0xD83D
        // then 0xDE00. Values past U+10FFFF become U+FFFD.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);
        }
    }
    return toUtf8(units);
}

TextEncoding utf16WithoutMark(const char* bytes, size_t length) {
    size_t evenZeros = 0;
    size_t oddZeros = 0;
    // Zero bytes are counted at even and odd positions over whole pairs only; an odd last byte is
    // ignored.
    for (size_t i = 0; i + 1 < length; i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    const size_t pairs = length / 2;
    if (pairs == 0)
        return EncodingAnsi;
    // The text is little-endian when at least a quarter of the pairs have a zero odd byte and the
    // even zeros are at most a quarter of those. For example, 100 pairs with 80 odd zeros and 5
    // even zeros qualify.
    if (oddZeros * 4 >= pairs && evenZeros * 4 <= oddZeros)
        return EncodingUtf16Le;
    if (evenZeros * 4 >= pairs && oddZeros * 4 <= evenZeros)
        return EncodingUtf16Be;
    return EncodingAnsi;
}

std::vector<std::string> folderEntries(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable folder sets error and yields no names. An error while stepping also
    // ends the walk quietly.
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // An entry whose type cannot be read counts as not a folder.
        const bool isFolder = it->is_directory(typeError);
        if (isFolder == folders)
            names.push_back(it->path().filename().u8string());
    }
    // The names are sorted by bytes, which is the order in which lookUpName's "first" is meant.
    std::sort(names.begin(), names.end());
    return names;
}

NameLookup lookUpName(const std::string& folder, const std::string& name, bool wantFolder) {
    NameLookup lookup{false, false, std::string(), std::string(), std::string()};
    // An empty folder name finds nothing, not even a near miss.
    if (folder.empty())
        return lookup;
    const std::vector<std::string> entries = folderEntries(folder, wantFolder);
    for (const std::string& entry : entries) {
        if (entry == name) {
            lookup.found = true;
            lookup.exact = true;
            lookup.actual = entry;
            return lookup;
        }
    }
    // The first in byte order, as the platform layer picks it.
    for (const std::string& entry : entries) {
        if (sameName(entry, name)) {
            lookup.found = true;
            lookup.actual = entry;
            return lookup;
        }
    }
    // The rules are tried one at a time over all entries, so a rule-0 match in a late entry beats
    // a rule-1 match in an earlier one.
    for (int rule = 0; rule < 4; ++rule) {
        for (const std::string& entry : entries) {
            const std::string reason = nearReason(entry, name, wantFolder, rule);
            if (!reason.empty()) {
                lookup.nearMiss = entry;
                lookup.nearReason = reason;
                return lookup;
            }
        }
    }
    return lookup;
}

void noteNameCase(CheckReport& report, const NameLookup& lookup, const std::string& file, int32_t ball,
                  const std::string& name) {
    if (!lookup.found || lookup.exact)
        return;
    Finding& finding = addFinding(report, SeverityNote, "name-case", file, 0, ball,
                                  "it is named " + quoted(lookup.actual) + ", not " + quoted(name) +
                                      ": Windows finds it all the same, since the names differ only in case");
    addDetail(finding, "actualName", lookup.actual);
}

std::string didYouMean(const NameLookup& lookup, const std::string& name) {
    if (lookup.nearMiss.empty())
        return std::string();
    return ", but there is " + quoted(lookup.nearMiss) + ": did you mean " + name + "? (" + lookup.nearReason +
           "; rename it to " + name + ")";
}

std::string diskPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
}

bool diskFileSize(const std::string& path, uint64_t* size) {
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error)
        return false;
    *size = bytes;
    return true;
}

// The size is taken before opening, so a file that shrinks meanwhile fails the gcount check. A
// file over the limit is never opened.
bool readDiskFile(const std::string& path, uint64_t limit, std::string* bytes) {
    uint64_t size = 0;
    if (!diskFileSize(path, &size) || size > limit)
        return false;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    // An empty file gives an empty string and true.
    bytes->assign(static_cast<size_t>(size), '\0');
    in.read(&(*bytes)[0], static_cast<std::streamsize>(size));
    return static_cast<uint64_t>(in.gcount()) == size;
}
