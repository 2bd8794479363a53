// The checker's reading of a quindral.dll's menu files (RCBALL 269, 127 and
// 833) from its PE resource directory: small DLL images built here, the same
// images cut short or spoiled, the report for a loader folder with square
// previews, and the DLL of the mingw build read both by the checker and by
// pefile when that build exists.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "json_value.h"
#include "support/test_folder.h"
#include "tool_run.h"

namespace {

// Root of the source tree, fixed when the tests are built; the mingw test looks for its DLL under
// this root.
const std::string Source = QUINDRAL_SOURCE_DIR;

// One resource to place in a built image. Two resources with the same type key, id and language
// share one slot in resourceTree, and the later index wins.
struct Resource {
    std::string typeName;  // a named type ("RCBALL"), or empty for a numbered one
    // Read only when typeName is empty; it then becomes the type entry's numeric id, keyed as "#"
    // plus the number.
    uint32_t typeId;
    uint32_t id;
    uint16_t language;
    std::string data;
};

// Stores the low 16 bits of value little-endian at out[at]. Higher bits are dropped, and the
// caller must keep at + 1 inside out, since operator[] checks nothing.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Little-endian 32-bit store made of two put16 calls, the low half first.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

// Offsets of the built image: PE signature at 0x40, the optional header after the 4-byte signature
// and the 20-byte file header, then 224 bytes of PE32 optional header and the section table. The
// one section's raw bytes start at file offset 0x200 and are mapped at RVA 0x1000.
enum : uint32_t {
    PeOffset = 0x40,
    OptionalOffset = PeOffset + 4 + 20,
    OptionalBytes = 224,
    // 0x40 + 24 + 224 = 312, so the single 40-byte section header ends at byte 352.
    SectionTable = OptionalOffset + OptionalBytes,
    RawOffset = 0x200,
    SectionRva = 0x1000,
};

// The resource tree of a resource section that starts at SectionRva: type
// directories, id directories, language directories, data entries, names,
// then the data, laid out as resource compilers do.
std::vector<uint8_t> resourceTree(const std::vector<Resource>& resources) {
    // type key -> id -> language -> index into resources
    std::map<std::string, std::map<uint32_t, std::map<uint16_t, size_t>>> tree;
    // Groups the resources by type key, id and language in sorted maps, so directories are written
    // in key order and each leaf keeps the index of its resource.
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        // A numbered type gets a '#' key, so typeId 10 becomes "#10" and cannot clash with a name;
        // later code tells the two apart by that first character.
        const std::string key = r.typeName.empty() ? "#" + std::to_string(r.typeId) : r.typeName;
        tree[key][r.id][r.language] = i;
    }
    // First pass only lays out offsets: each directory is a 16-byte header plus 8 bytes per entry.
    // For AllThree: root 24 bytes, the RCBALL directory at 24 ending at 64, id directories at 64,
    // 88 and 112 (map order 127, 269, 833), data entries at 136, 152 and 168, the name at 184 (2 +
    // 12 bytes), then data at 200, 3656 and 4180, total 5623.
    size_t size = 16 + 8 * tree.size();
    std::map<std::string, size_t> typeDirectory;
    std::map<std::string, std::map<uint32_t, size_t>> idDirectory;
    for (const auto& type : tree) {
        typeDirectory[type.first] = size;
        size += 16 + 8 * type.second.size();
    }
    for (const auto& type : tree) {
        for (const auto& id : type.second) {
            idDirectory[type.first][id.first] = size;
            size += 16 + 8 * id.second.size();
        }
    }
    // Data entries are 16 bytes each and follow the order of the resources vector, not the tree
    // order.
    std::vector<size_t> dataEntry(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        dataEntry[i] = size;
        size += 16;
    }
    // Only named types get a name record: a 16-bit length followed by one 16-bit unit per
    // character.
    std::map<std::string, size_t> nameAt;
    for (const auto& type : tree) {
        if (type.first[0] != '#') {
            nameAt[type.first] = size;
            size += 2 + 2 * type.first.size();
        }
    }
    std::vector<size_t> dataAt(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        // Rounds each data block up to a 4-byte boundary. The padding is zero because out is
        // zero-filled, e.g. 198 becomes 200.
        size = (size + 3) & ~size_t(3);
        dataAt[i] = size;
        size += resources[i].data.size();
    }
    std::vector<uint8_t> out(size, 0);
    // Writes only a directory header's counts: named entries at offset 12 and id entries at offset
    // 14. Characteristics, time stamp and version stay zero.
    auto directory = [&](size_t at, uint32_t named, uint32_t numbered) {
        put16(out, at + 12, named);
        put16(out, at + 14, numbered);
    };
    // Counts the named types for the root header. Entries are then written in map order, where '#'
    // keys sort before names that start with a letter.
    uint32_t namedTypes = 0;
    for (const auto& type : tree)
        namedTypes += type.first[0] != '#';
    directory(0, namedTypes, static_cast<uint32_t>(tree.size()) - namedTypes);
    size_t entry = 16;
    for (const auto& type : tree) {
        const bool named = type.first[0] != '#';
        // First word of a type entry: for a named type the high bit plus the name record's offset
        // in the tree, else the number parsed from the key after '#'.
        put32(out, entry,
              named ? 0x80000000u | static_cast<uint32_t>(nameAt[type.first])
                    : static_cast<uint32_t>(std::stoul(type.first.substr(1))));
        // High bit set: the entry points to a subdirectory at this offset from the start of the
        // tree.
        put32(out, entry + 4, 0x80000000u | static_cast<uint32_t>(typeDirectory[type.first]));
        entry += 8;
        if (named) {
            // The name length counts characters. Each byte is widened to one UTF-16 unit, which
            // holds only for ASCII type names.
            put16(out, nameAt[type.first], static_cast<uint32_t>(type.first.size()));
            for (size_t k = 0; k < type.first.size(); ++k)
                put16(out, nameAt[type.first] + 2 + 2 * k, static_cast<uint8_t>(type.first[k]));
        }
        const size_t types = typeDirectory[type.first];
        // Id and language directories hold numbered entries only.
        directory(types, 0, static_cast<uint32_t>(type.second.size()));
        size_t idEntry = types + 16;
        for (const auto& id : type.second) {
            put32(out, idEntry, id.first);
            put32(out, idEntry + 4, 0x80000000u | static_cast<uint32_t>(idDirectory[type.first][id.first]));
            idEntry += 8;
            const size_t languages = idDirectory[type.first][id.first];
            directory(languages, 0, static_cast<uint32_t>(id.second.size()));
            size_t languageEntry = languages + 16;
            for (const auto& language : id.second) {
                const size_t i = language.second;
                put32(out, languageEntry, language.first);
                // No high bit here, so the language entry is a leaf pointing straight at its
                // 16-byte data entry.
                put32(out, languageEntry + 4, static_cast<uint32_t>(dataEntry[i]));
                languageEntry += 8;
                // A data entry holds an RVA, not a tree offset: SectionRva plus the data's place
                // in the tree, e.g. 0x1000 + 200 for 269 in AllThree. The code page and reserved
                // words stay zero.
                put32(out, dataEntry[i], SectionRva + static_cast<uint32_t>(dataAt[i]));
                put32(out, dataEntry[i] + 4, static_cast<uint32_t>(resources[i].data.size()));
                memcpy(out.data() + dataAt[i], resources[i].data.data(), resources[i].data.size());
            }
        }
    }
    return out;
}

// A 32-bit DLL image with one section, .rsrc, holding the resources; without
// resources it has no resource directory at all.
std::vector<uint8_t> buildDll(const std::vector<Resource>& resources) {
    // With no resources there is no tree: the section keeps zero sizes and the resource data
    // directory stays all zero.
    const std::vector<uint8_t> tree = resources.empty() ? std::vector<uint8_t>() : resourceTree(resources);
    // Raw size rounded up to a multiple of 0x200: 5623 becomes 5632 for AllThree, giving a 0x200 +
    // 5632 = 6144-byte image. An empty tree gives 0.
    const uint32_t rawSize = static_cast<uint32_t>((tree.size() + 0x1FF) & ~size_t(0x1FF));
    std::vector<uint8_t> image(RawOffset + rawSize, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // e_lfanew at 0x3C points the reader at the PE signature.
    put32(image, 0x3C, PeOffset);
    memcpy(image.data() + PeOffset, "PE\0\0", 4);
    put16(image, PeOffset + 4, 0x14C);  // i386
    put16(image, PeOffset + 6, 1);      // one section
    put16(image, PeOffset + 20, OptionalBytes);
    put16(image, PeOffset + 22, 0x2102);  // executable, 32-bit, DLL
    put16(image, OptionalOffset, 0x10B);  // PE32
    // Sixteen data directories, which start 96 bytes into the PE32 optional header at 8 bytes
    // each. Entry 2, the resource directory, gets the RVA and size below.
    put32(image, OptionalOffset + 92, 16);
    if (!tree.empty()) {
        put32(image, OptionalOffset + 96 + 2 * 8, SectionRva);
        put32(image, OptionalOffset + 96 + 2 * 8 + 4, static_cast<uint32_t>(tree.size()));
    }
    memcpy(image.data() + SectionTable, ".rsrc", 5);
    // Section header fields: virtual size at +8, RVA at +12, raw size at +16, raw file offset at
    // +20.
    put32(image, SectionTable + 8, static_cast<uint32_t>(tree.size()));
    put32(image, SectionTable + 12, SectionRva);
    put32(image, SectionTable + 16, rawSize);
    put32(image, SectionTable + 20, RawOffset);
    if (!tree.empty())
        memcpy(image.data() + RawOffset, tree.data(), tree.size());
    return image;
}

// The sizes read for 269, 127 and 833 (-1 when absent), or {-2} when the
// image is not readable.
std::vector<int64_t> menuFiles(const std::vector<uint8_t>& image) {
    // menuFiles reduces the reader's result to one number per menu file, in the order the reader
    // returns them, which the tests expect to be 269, 127, 833.
    const DllMenuFiles files = readDllMenuFiles(image.data(), image.size());
    if (!files.readable)
        return {-2};
    std::vector<int64_t> sizes;
    for (const DllResource& file : files.files)
        sizes.push_back(file.present ? int64_t(file.size) : -1);
    return sizes;
}

// Fills the data with the id's low byte: 269 gives 13, 127 gives 127 and 833 gives 65, so the
// three payloads differ.
Resource rcball(uint32_t id, size_t bytes, uint16_t language = 1041) {
    return Resource{"RCBALL", 0, id, language, std::string(bytes, static_cast<char>(id))};
}

// The three sizes differ, so a size reported in the wrong slot fails the comparison.
const std::vector<Resource> AllThree = {rcball(269, 3456), rcball(127, 521), rcball(833, 1443)};

// The cases show that only the RCBALL type counts: other named or numbered types with the same
// ids, and neighbouring ids, give -1. Any language is taken, a zero-sized resource counts as
// absent, and the type name matches in any case.
TEST(CheckDllTest, MenuFilesInTheResourceDirectory) {
    const struct {
        const char* label;
        std::vector<Resource> resources;
        std::vector<int64_t> sizes;  // 269, 127, 833
    } cases[] = {
        {"all three", AllThree, {3456, 521, 1443}},
        {"no resources", {}, {-1, -1, -1}},
        {"one, and others of other types",
         {rcball(269, 40), Resource{"RCDATA", 0, 127, 1041, "x"}, Resource{"", 10, 833, 1041, "y"}},
         {40, -1, -1}},
        {"any language", {rcball(269, 8, 1033), rcball(127, 9, 0), rcball(833, 10, 1041)}, {8, 9, 10}},
        {"an empty one is not carried", {rcball(269, 0), rcball(127, 5), rcball(833, 6)}, {-1, 5, 6}},
        {"the type name in small letters", {Resource{"rcball", 0, 833, 1041, "abc"}}, {-1, -1, 3}},
        {"other ids only", {rcball(270, 4), rcball(126, 4)}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(menuFiles(buildDll(c.resources)), c.sizes);
    }
    // The reader also records the language of the entry it read: 269 is built with the default
    // 1041.
    EXPECT_EQ(readDllMenuFiles(buildDll(AllThree).data(), buildDll(AllThree).size()).files[0].language, 1041u);
}

// Broken images give a reason or fewer files, never a read past the end
// (AddressSanitizer watches every read: the image is copied into a buffer
// of exactly its length).
TEST(CheckDllTest, TruncatedAndSpoiledImages) {
    const std::vector<uint8_t> whole = buildDll(AllThree);
    // Every prefix of the good image, from empty up to one byte short.
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
        const std::vector<int64_t> sizes = menuFiles(cut);
        // Below 352 bytes the section header is incomplete, so each such prefix must be
        // unreadable. Longer prefixes may give any sizes; they only have to be read without going
        // past the end.
        if (length < SectionTable + 40) {
            EXPECT_EQ(sizes, std::vector<int64_t>{-2}) << length;
        }
    }
    // Each case overwrites 2 or 4 bytes of the good image at one offset. The last two spoil the
    // root's first entry, its name offset and its subdirectory offset; these leave the image
    // readable but find no RCBALL type, so all three are -1.
    const struct {
        const char* label;
        size_t at;
        int width;  // 2 or 4 bytes
        uint32_t value;
        std::vector<int64_t> sizes;
    } spoiled[] = {
        {"no MZ", 0, 2, 0x5A4E, {-2}},
        {"PE header beyond the end", 0x3C, 4, 0xFFFFFFF0u, {-2}},
        {"unknown optional header", OptionalOffset, 2, 0x0107, {-2}},
        {"section count beyond the headers", PeOffset + 6, 2, 0xFFFF, {-2}},
        {"resource directory outside every section", OptionalOffset + 96 + 16, 4, 0x9000, {-2}},
        {"section data beyond the end", SectionTable + 20, 4, 0x7FFFFF00, {-2}},
        {"directory entry counts beyond the tree", RawOffset + 12, 2, 0xFFFF, {-2}},
        {"type name offset beyond the tree", RawOffset + 16, 4, 0xFFFFFFFFu, {-1, -1, -1}},
        {"type subdirectory beyond the tree", RawOffset + 20, 4, 0xFFFFFFF0u, {-1, -1, -1}},
    };
    for (const auto& s : spoiled) {
        SCOPED_TRACE(s.label);
        std::vector<uint8_t> image = whole;
        if (s.width == 2)
            put16(image, s.at, s.value);
        else
            put32(image, s.at, s.value);
        const DllMenuFiles files = readDllMenuFiles(image.data(), image.size());
        EXPECT_EQ(menuFiles(image), s.sizes);
        // A problem text is given exactly when the image is unreadable, and never with a readable
        // one.
        EXPECT_EQ(files.readable, files.problem.empty());
    }
    // Random bytes spoiled anywhere, many times over.
    std::mt19937 random(1041);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = whole;
        // Between 1 and 8 random bytes are changed per round, cycling with the round number.
        for (int k = 0; k < 1 + round % 8; ++k)
            image[random() % image.size()] = static_cast<uint8_t>(random());
        // Then up to 63 bytes are cut from the end.
        image.resize(image.size() - random() % 64);
        // A fresh copy of the shortened bytes, so the reader gets a buffer that ends where the
        // image ends. Only the absence of a bad read is checked, not the result.
        std::vector<uint8_t> exact(image);
        readDllMenuFiles(exact.data(), exact.size());
    }
}

// What the checker says for square previews, with the DLL it finds in the
// loader folder (under any case of its name) or none.
TEST(CheckDllTest, SquarePreviewsReportTheMenuFiles) {
    // state is the menuFiles value the preview-square finding must carry; severity is the one it
    // must have.
    const struct {
        const char* label;
        const char* dllName;  // empty: no DLL
        std::vector<uint8_t> dll;
        const char* state;
        const char* severity;
    } cases[] = {
        {"all three", "quindral.dll", buildDll(AllThree), "all", "note"},
        {"none", "Quindral.DLL", buildDll({}), "none", "warning"},
        {"one", "quindral.dll", buildDll({rcball(127, 12)}), "some", "warning"},
        {"no DLL", "", {}, "no-dll", "warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestFolder folder;
        folder.write("GDB/balls/map.txt", "[ball]\nball.count = 1\npreview.width = 64\npreview.heigh = 64\n");
        // The DLL is written under the case given, so "Quindral.DLL" shows it is found under any
        // case of its name.
        if (c.dllName[0] != 0)
            folder.write(c.dllName, std::string(c.dll.begin(), c.dll.end()));
        const std::string text = runTool(runCheck, {"--json", folder.path().string()}).out;
        const JsonValue report = JsonReader(text).document();
        const JsonValue* square = nullptr;
        // Keeps the last preview-square finding when there are several.
        for (const JsonValue& f : report["findings"].items) {
            if (f["kind"].text == "preview-square")
                square = &f;
        }
        ASSERT_NE(square, nullptr) << text;
        // Only "all" is a note; none, some and no-dll are warnings.
        EXPECT_EQ((*square)["menuFiles"].text, c.state);
        EXPECT_EQ((*square)["severity"].text, c.severity);
        EXPECT_EQ((*square)["line"].number, 3);
        if (std::string(c.state) == "some") {
            // Each RCBALL size is reported, with 0 for a file the DLL does not carry.
            EXPECT_EQ((*square)["rcball127"].number, 12);
            EXPECT_EQ((*square)["rcball269"].number, 0);
        }
    }
    // A file that is no DLL: said so, the check goes on.
    TestFolder folder;
    folder.write("GDB/balls/map.txt", "[ball]\nball.count = 1\npreview.width = 64\npreview.heigh = 64\n");
    // Starts with MZ but is far too short for a DOS header, so the checker must report it and
    // still finish the check.
    folder.write("quindral.dll", "MZ but nothing more");
    // Text mode, without --json, so the message is matched as printed.
    const std::string text = runTool(runCheck, {folder.path().string()}).out;
    EXPECT_NE(text.find("quindral.dll: warning: the file is not a Windows DLL that can be read: it does not start "
                        "with a DOS header"),
              std::string::npos)
        << text;
}

// The DLL of the mingw build, when it has been built: the checker reads the
// same RCBALL resources as pefile does.
TEST(CheckDllTest, MingwBuildAgreesWithPefile) {
    // Looks for the DLL of the mingw build in the source tree; the test is skipped when it is
    // missing.
    const std::string dll = Source + "/build/mingw/src/quindral.dll";
    if (!std::filesystem::exists(dll))
        GTEST_SKIP() << "no mingw build at " << dll;
    // Prints the RCBALL sizes for 269, 127 and 833 separated by spaces. It matches the type name
    // in upper case and takes, per id, the first language with a nonzero size, giving 0 when none
    // is found.
    const std::string script =
        "import pefile,sys\n"
        "pe=pefile.PE(sys.argv[1])\n"
        "found={}\n"
        "types=pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe,'DIRECTORY_ENTRY_RESOURCE') else []\n"
        "for t in types:\n"
        "  if t.name is not None and str(t.name).upper()=='RCBALL':\n"
        "    for i in t.directory.entries:\n"
        "      for l in i.directory.entries:\n"
        "        if l.data.struct.Size>0 and i.id not in found: found[i.id]=l.data.struct.Size\n"
        "print(' '.join(str(found.get(i,0)) for i in (269,127,833)))\n";
    TestFolder scratch;
    const std::filesystem::path file = scratch.write("rcball.py", script);
    // Runs python3 at a fixed path; both paths are single-quoted for the shell.
    FILE* pipe = popen(("/usr/bin/python3 '" + file.string() + "' '" + dll + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    // Skips rather than fails when python3 or pefile is missing or cannot read the DLL.
    if (!read || status != 0)
        GTEST_SKIP() << "pefile could not read the DLL";
    std::string bytes;
    // Reads at most 64 MiB (64 << 20) of the DLL.
    ASSERT_TRUE(readDiskFile(dll, 64u << 20, &bytes));
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    const std::vector<int64_t> sizes = menuFiles(image);
    ASSERT_EQ(sizes.size(), 3u);
    std::string ours;
    for (int64_t size : sizes)
        ours += (ours.empty() ? "" : " ") + std::to_string(size < 0 ? 0 : size);
    EXPECT_EQ(ours + "\n", std::string(line));
}

}  // namespace
