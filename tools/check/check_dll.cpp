// The menu files a quindral.dll carries, read from its PE resource directory
// without loading it: every offset and length is checked against the file,
// so a truncated or hostile file gives a reason, never a read past its end.
#include <string.h>

#include <algorithm>

#include "catalogue/catalogue.h"
#include "check.h"

namespace {

// Sizes and field offsets of the PE structures read below. HighBit is the flag that resource
// entries set to point at a subdirectory or at a name string. DllFileLimit caps the file read into
// memory at 64 MiB (64 << 20 bytes).
enum : uint32_t {
    DosHeaderBytes = 0x40,
    DosNewHeaderOffset = 0x3C,  // e_lfanew
    CoffHeaderBytes = 20,
    SectionHeaderBytes = 40,
    ResourceDirectoryIndex = 2,
    ResourceDirectoryBytes = 16,
    ResourceEntryBytes = 8,
    ResourceDataEntryBytes = 16,
    HighBit = 0x80000000u,
    Pe32Magic = 0x10B,
    Pe32PlusMagic = 0x20B,
    DllFileLimit = 64u << 20,
};

// The resource IDs looked for under RCBALL, in the order result.files holds them and
// checkMenuFiles lists them.
const uint32_t MenuFileIds[3] = {269, 127, 833};

// The file's bytes and, once the headers pass, where its section table lies. sectionTable and
// sectionCount stay 0 until readDllMenuFiles has proved the whole table lies in the file, so
// rvaExtent reads only checked headers.
struct Image {
    const uint8_t* bytes;
    uint64_t size;
    uint64_t sectionTable;
    uint32_t sectionCount;
};

// Checking offset <= size first lets the length test subtract instead of add, so offset + length
// can never overflow. For example, size 100, offset 96 and length 8 give 8 > 4, so the result is
// false.
bool has(const Image& image, uint64_t offset, uint64_t length) {
    return offset <= image.size && length <= image.size - offset;
}

// The little-endian readers do no bounds check of their own. Callers first prove the bytes lie in
// the file, through has, inTree or the section table check.
uint16_t le16(const Image& image, uint64_t offset) {
    return static_cast<uint16_t>(image.bytes[offset] | image.bytes[offset + 1] << 8);
}

uint32_t le32(const Image& image, uint64_t offset) {
    return static_cast<uint32_t>(image.bytes[offset]) | static_cast<uint32_t>(image.bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(image.bytes[offset + 2]) << 16 | static_cast<uint32_t>(image.bytes[offset + 3]) << 24;
}

// The file offset of `rva` and how many bytes from there the section holding
// it has in the file; false when no section holds it in the file's data.
bool rvaExtent(const Image& image, uint32_t rva, uint64_t* offset, uint64_t* available) {
    // The first section whose file data holds rva wins. A section with rawSize 0 never matches,
    // since the difference must be below rawSize.
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        const uint64_t header = image.sectionTable + uint64_t(i) * SectionHeaderBytes;
        const uint32_t address = le32(image, header + 12);
        const uint32_t rawSize = le32(image, header + 16);
        const uint32_t rawOffset = le32(image, header + 20);
        // The rva < address test comes before the subtraction, so the subtraction cannot wrap. An
        // rva inside a section's virtual range but past its raw data is skipped, because that part
        // has no bytes in the file.
        if (rva < address || uint64_t(rva) - address >= rawSize)
            continue;
        const uint64_t within = uint64_t(rva) - address;
        // available is capped at the end of the file. For example, rawSize 0x400, within 0x100 and
        // 0x200 bytes left in the file give 0x200.
        const uint64_t at = uint64_t(rawOffset) + within;
        // If the holding section's raw data starts past the file's end, the search ends with
        // false; later sections are not tried.
        if (at >= image.size)
            return false;
        *offset = at;
        *available = std::min<uint64_t>(rawSize - within, image.size - at);
        return true;
    }
    return false;
}

// Whether `length` bytes at `rva` lie whole in the file's data.
bool rvaInFile(const Image& image, uint32_t rva, uint32_t length) {
    uint64_t offset = 0;
    uint64_t available = 0;
    // The offset is discarded. All that matters is whether the section's file data holds length
    // bytes from rva.
    return rvaExtent(image, rva, &offset, &available) && length <= available;
}

// The resource tree: offsets inside it count from its start, and stay
// inside its `size` bytes.
struct Tree {
    uint64_t start;
    uint64_t size;
};

// This is the same overflow-proof bound as has, but with offsets counted from tree.start.
bool inTree(const Tree& tree, uint64_t offset, uint64_t length) {
    return offset <= tree.size && length <= tree.size - offset;
}

// The entries of the directory at `offset`: their count, or -1 when the
// directory does not lie in the tree.
int64_t entryCount(const Image& image, const Tree& tree, uint64_t offset) {
    if (!inTree(tree, offset, ResourceDirectoryBytes))
        return -1;
    const uint64_t at = tree.start + offset;
    // The directory's named-entry and ID-entry counts are added together. As two 16-bit values the
    // sum is at most 131070, so count * 8 cannot overflow.
    const uint64_t count = uint64_t(le16(image, at + 12)) + le16(image, at + 14);
    // The entries follow the 16-byte header directly, so all count entries must lie in the tree.
    // This lets callers read any entry below the count without further checks.
    if (!inTree(tree, offset + ResourceDirectoryBytes, count * ResourceEntryBytes))
        return -1;
    return static_cast<int64_t>(count);
}

// Whether the entry's name is the string `name` (ASCII letters in any case,
// as the resource functions compare names).
bool entryNamed(const Image& image, const Tree& tree, uint32_t nameField, const char* name) {
    // Only an entry with the high bit set names itself with a string, so an ID entry never
    // matches.
    if ((nameField & HighBit) == 0)
        return false;
    const uint64_t offset = nameField & ~HighBit;
    if (!inTree(tree, offset, 2))
        return false;
    // The string is a 16-bit unit count followed by that many UTF-16 units, with no ending zero.
    const uint16_t length = le16(image, tree.start + offset);
    if (length != strlen(name) || !inTree(tree, offset + 2, uint64_t(length) * 2))
        return false;
    for (uint16_t i = 0; i < length; ++i) {
        uint16_t c = le16(image, tree.start + offset + 2 + uint64_t(i) * 2);
        // Only the entry's units are raised to upper case, so `name` must be given in upper case.
        // A unit above 0xFF can never equal a char cast to uint8_t.
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint16_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(name[i]))
            return false;
    }
    return true;
}

// The languages of one resource: the first with data of a size above 0 that
// lies in the file.
void readLanguages(const Image& image, const Tree& tree, uint64_t offset, DllResource* resource) {
    const int64_t count = entryCount(image, tree, offset);
    // The loop stops at the first language that yields data. A count of -1, from a directory
    // outside the tree, runs no iterations.
    for (int64_t i = 0; i < count && !resource->present; ++i) {
        const uint64_t entry = tree.start + offset + ResourceDirectoryBytes + uint64_t(i) * ResourceEntryBytes;
        const uint32_t language = le32(image, entry);
        const uint32_t data = le32(image, entry + 4);
        // A language entry that leads to a further subdirectory, or whose data entry is not whole
        // in the tree, is skipped and the next language is tried.
        if ((data & HighBit) != 0 || !inTree(tree, data, ResourceDataEntryBytes))
            continue;
        const uint32_t rva = le32(image, tree.start + data);
        const uint32_t size = le32(image, tree.start + data + 4);
        // Data of size 0, or data not whole in one section's file bytes, skips this language. Only
        // the low 16 bits of the entry's ID are kept as the language.
        if (size > 0 && rvaInFile(image, rva, size)) {
            resource->present = true;
            resource->size = size;
            resource->language = language & 0xFFFF;
        }
    }
}

}  // namespace

DllMenuFiles readDllMenuFiles(const uint8_t* bytes, size_t size) {
    // All three files start absent, with size 0 and language 0. readable stays false until the
    // headers and the section table pass.
    DllMenuFiles result{false, std::string(), {}};
    for (uint32_t i = 0; i < 3; ++i)
        result.files[i] = DllResource{MenuFileIds[i], false, 0, 0};
    Image image{bytes, size, 0, 0};
    // All 64 bytes are checked so that the 4-byte new-header offset at 0x3C can be read next.
    if (!has(image, 0, DosHeaderBytes) || bytes[0] != 'M' || bytes[1] != 'Z') {
        result.problem = "it does not start with a DOS header (\"MZ\")";
        return result;
    }
    // The offset is taken as an unsigned 32-bit value, and has rejects any that lands past the
    // file.
    const uint64_t pe = le32(image, DosNewHeaderOffset);
    if (!has(image, pe, 4 + CoffHeaderBytes) || memcmp(bytes + pe, "PE\0\0", 4) != 0) {
        result.problem = "it has no PE header";
        return result;
    }
    const uint64_t coff = pe + 4;
    // The section count sits at COFF offset 2 and the optional header's size at offset 16.
    const uint32_t sectionCount = le16(image, coff + 2);
    const uint32_t optionalSize = le16(image, coff + 16);
    const uint64_t optional = coff + CoffHeaderBytes;
    // A size below 2 leaves no room for the magic read next.
    if (!has(image, optional, optionalSize) || optionalSize < 2) {
        result.problem = "its optional header is cut off";
        return result;
    }
    const uint16_t magic = le16(image, optional);
    uint64_t countField = 0;
    if (magic == Pe32Magic) {
        // This is the offset of the data-directory count within the optional header: 92 for PE32
        // and 108 for PE32+, whose wider fields push it 16 bytes on. The directories themselves
        // follow the count.
        countField = 92;
    } else if (magic == Pe32PlusMagic) {
        countField = 108;
    } else {
        result.problem = "its optional header is of an unknown kind";
        return result;
    }
    image.sectionTable = optional + optionalSize;
    image.sectionCount = sectionCount;
    // sectionCount is at most 65535, so the table's size (at most 2621400 bytes) fits easily in 64
    // bits.
    if (!has(image, image.sectionTable, uint64_t(sectionCount) * SectionHeaderBytes)) {
        result.problem = "its section table is cut off";
        return result;
    }
    // From here on the file counts as readable. A header too short to hold the count, or one with
    // no resource entry, means no resources rather than a bad file.
    result.readable = true;
    if (optionalSize < countField + 4)
        return result;
    const uint32_t directories = le32(image, optional + countField);
    // Each data directory is 8 bytes, an RVA then a size; the resource one is at index 2.
    const uint64_t directory = optional + countField + 4 + uint64_t(ResourceDirectoryIndex) * 8;
    // Both the declared directory count and the optional header's size must reach the resource
    // entry.
    if (directories <= ResourceDirectoryIndex || directory + 8 > optional + optionalSize)
        return result;  // no resource directory: no resources
    const uint32_t rva = le32(image, directory);
    const uint32_t length = le32(image, directory + 4);
    if (rva == 0 || length == 0)
        return result;
    // The tree ends where the directory says, or where the section's data in
    // the file ends, whichever comes first.
    uint64_t start = 0;
    uint64_t available = 0;
    // An RVA outside every section's file data withdraws readable, unlike the no-resource returns
    // above.
    if (!rvaExtent(image, rva, &start, &available)) {
        result.readable = false;
        result.problem = "its resource directory lies outside the file";
        return result;
    }
    // For example, a directory length of 0x800 with only 0x300 file bytes left in its section
    // gives a tree of 0x300 bytes.
    const Tree tree{start, std::min<uint64_t>(length, available)};
    // The root directory sits at tree offset 0, and its entries are the resource types.
    const int64_t types = entryCount(image, tree, 0);
    if (types < 0) {
        result.readable = false;
        result.problem = "its resource directory is cut off";
        return result;
    }
    for (int64_t t = 0; t < types; ++t) {
        const uint64_t entry = tree.start + ResourceDirectoryBytes + uint64_t(t) * ResourceEntryBytes;
        const uint32_t data = le32(image, entry + 4);
        // A type counts only when it is named RCBALL and leads to a subdirectory. A numbered type
        // or a data leaf is skipped.
        if (!entryNamed(image, tree, le32(image, entry), "RCBALL") || (data & HighBit) == 0)
            continue;
        // The low 31 bits are an offset within the tree, which entryCount checks like every other
        // offset.
        const uint64_t ids = data & ~HighBit;
        const int64_t idCount = entryCount(image, tree, ids);
        // A subdirectory outside the tree gives idCount -1 and no iterations, so it skips only
        // this type's IDs.
        for (int64_t n = 0; n < idCount; ++n) {
            const uint64_t idEntry = tree.start + ids + ResourceDirectoryBytes + uint64_t(n) * ResourceEntryBytes;
            const uint32_t id = le32(image, idEntry);
            const uint32_t languages = le32(image, idEntry + 4);
            // An ID entry must lead to a language directory; a data leaf directly under the ID is
            // skipped.
            if ((languages & HighBit) == 0)
                continue;
            // A named ID entry has the high bit set in id, so it never equals any of the three
            // numbers. A file found earlier, through another RCBALL type or ID entry, keeps its
            // first data.
            for (DllResource& file : result.files) {
                if (id == file.id && !file.present)
                    readLanguages(image, tree, languages & ~HighBit, &file);
            }
        }
    }
    return result;
}

// Reports whether the DLL or the game supplies the menu files behind square previews. The result
// is a note when all three are carried and a warning otherwise, each with a menuFiles detail of
// no-dll, unknown, none, some or all.
void checkMenuFiles(CheckReport& report, int32_t line) {
    const std::string size = std::to_string(report.previewWidth) + " x " + std::to_string(report.previewHeight);
    const std::string square = "the previews are square (" + size + "): ";
    const std::string gameOwn = "the game uses its own menu files (archive 6, files 269, 127 and 833)";
    // Only quindral.dll in any letter case counts; a near miss found by the lookup is not
    // followed.
    const NameLookup dll = lookUpName(report.folder, "quindral.dll", false);
    if (!dll.found) {
        Finding& finding = addFinding(
            report, SeverityWarning, "preview-square", "GDB/balls/map.txt", line, NoBall,
            square +
                "there is no quindral.dll in the loader folder to look into; a quindral.dll built by default "
                "carries no menu files, and then " +
                gameOwn + " with square previews");
        addDetail(finding, "menuFiles", "no-dll");
        return;
    }
    noteNameCase(report, dll, "quindral.dll", NoBall, "quindral.dll");
    std::string bytes;
    // A file that cannot be read and a file over 64 MiB give the same finding.
    if (!readDiskFile(diskPath(report.folder, dll.actual), DllFileLimit, &bytes)) {
        Finding& finding = addFinding(report, SeverityWarning, "dll-unreadable", dll.actual, 0, NoBall,
                                      "the file cannot be read (or is larger than " +
                                          std::to_string(DllFileLimit >> 20) + " MiB): its menu files are unknown");
        addDetail(finding, "menuFiles", "unknown");
        return;
    }
    const DllMenuFiles files = readDllMenuFiles(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!files.readable) {
        Finding& finding = addFinding(
            report, SeverityWarning, "dll-unreadable", dll.actual, 0, NoBall,
            "the file is not a Windows DLL that can be read: " + files.problem + "; its menu files are unknown");
        addDetail(finding, "menuFiles", "unknown");
        return;
    }
    std::string carried;
    std::string missing;
    // This builds comma-separated lists in MenuFileIds order. For example, carrying 269 and 833
    // gives "269, 833" carried and "127" missing.
    for (const DllResource& file : files.files) {
        std::string& list = file.present ? carried : missing;
        list += (list.empty() ? "" : ", ") + std::to_string(file.id);
    }
    std::string message;
    Severity severity = SeverityWarning;
    const char* state = "some";
    if (missing.empty()) {
        severity = SeverityNote;
        state = "all";
        message = square + dll.actual +
                  " carries the three menu files (RCBALL 269, 127 and 833) and serves them in place of the game's own";
    } else if (carried.empty()) {
        state = "none";
        message = square + dll.actual + " carries no menu files (RCBALL 269, 127 and 833), so " + gameOwn +
                  " with square previews";
    } else {
        message = square + dll.actual + " carries the menu files " + carried + " and serves them; for " + missing +
                  " the game uses its own (archive 6)";
    }
    Finding& finding = addFinding(report, severity, "preview-square", "GDB/balls/map.txt", line, NoBall, message);
    addDetail(finding, "menuFiles", state);
    // One size detail is added per file (rcball269 and so on), with 0 for a file not carried.
    for (const DllResource& file : files.files)
        addDetail(finding, ("rcball" + std::to_string(file.id)).c_str(), static_cast<int64_t>(file.size));
}
