// The ball folders: the names the ball list gets (writeBallListPayload), the
// model file the match loads (BallFileExists), and what each preview picture
// becomes (decodePreviewPng, blitBitmapToTexture), with the decoder's own
// account of the pictures that stay dark grey.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "catalogue/catalogue.h"
#include "catalogue/display_names.h"
#include "check.h"
#include "core/host_contract.h"
#include "core/paths.h"
#include "core/selection_state.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "preview/preview_convert.h"
#include "serving/ball_list.h"
#include "serving/packed_file.h"
#include "soft/pngdib/pngdib.h"

namespace {

// DecoderMessageBytes is the size of the buffer the decoder writes its message into, so every read
// of that message stays within that many bytes. TextureTrialLimit is 256 << 20, that is 268435456
// bytes.
enum : uint32_t {
    DecoderMessageBytes = 200,
    // Textures larger than this are not tried: the checker would need the memory.
    TextureTrialLimit = 256u << 20,
};

// A picture to check: the path shown in findings, the ball it belongs to, and the bare file name
// used in messages and case notes.
struct Picture {
    std::string file;  // shown path
    int32_t ball;      // ball number or RandomEntry
    const char* name;  // "preview.png" or "ball_random.png"
};

// The decoder's account of a picture: the same decode the module asks for,
// kept for its status, message and the format it chose.
struct DecoderAccount {
    // The pngdib status code, compared with pngdib_ok; pngdib_error_memory when the record or its
    // message buffer could not be allocated.
    int32_t status;
    std::string message;
    // PNG colour type and bit depth as the decoder read them from the file; colorTypeName turns
    // the type into words.
    int32_t colorType;
    int32_t bitDepth;
    // Bit count of the decoded bitmap, read from bytes 14 and 15 of its header; stays 0 when there
    // is no bitmap of at least 16 bytes.
    int32_t bitCount;
    bool composited;  // transparency flattened onto the file's bKGD colour
};

// Decodes the file's bytes again, straight from memory, because the module's own decode yields
// only a bitmap and size, not the status, message and formats needed to explain a grey preview.
DecoderAccount decodeForAccount(const uint8_t* bytes, uint32_t count) {
    DecoderAccount account{0, std::string(), 0, 0, 0, false};
    PngDibRecord* record = static_cast<PngDibRecord*>(calloc(1, sizeof(PngDibRecord)));
    if (!record) {
        account.status = pngdib_error_memory;
        return account;
    }
    record->type = pngdib_record_type;
    record->message = static_cast<char*>(calloc(1, DecoderMessageBytes));
    record->input_mode = input_memory;
    record->input_buffer = bytes;
    // The decoder takes a signed 32-bit size, so larger counts are clamped: 3000000000 bytes
    // becomes INT32_MAX.
    record->input_size = count <= INT32_MAX ? static_cast<int32_t>(count) : INT32_MAX;
    // With the file's background in use, a bKGD chunk makes the decoder composite transparency;
    // background_valid then reports that it did.
    record->use_file_background = 1;
    // The decode runs only when the message buffer exists; otherwise the account records a memory
    // error without decoding.
    account.status = record->message ? pngdib_decode(record) : pngdib_error_memory;
    if (record->message)
        account.message.assign(record->message, strnlen(record->message, DecoderMessageBytes));
    account.colorType = record->png_color_type;
    account.bitDepth = record->png_bit_depth;
    account.composited = record->background_valid != 0;
    // The 16-byte check guards the read of bytes 14 and 15.
    if (record->dib && record->dib_size >= 16) {
        const uint8_t* header = static_cast<const uint8_t*>(record->dib);
        account.bitCount = header[14] | header[15] << 8;
    }
    // The bitmap is released with free here, then the record with pngdib_destroy, so nothing of
    // the decode outlives the account.
    free(record->dib);
    pngdib_destroy(record);
    return account;
}

// Numbers are the PNG colour types 0, 2, 3, 4 and 6; any other value, including 0 left by a failed
// allocation, reads as gray or unknown.
const char* colorTypeName(int32_t type) {
    switch (type) {
        case 0:
            return "gray";
        case 2:
            return "true colour (RGB)";
        case 3:
            return "palette";
        case 4:
            return "gray with alpha";
        case 6:
            return "true colour with alpha (RGBA)";
        default:
            return "unknown";
    }
}

// Appended to every grey and missing finding so each message ends with what the player sees.
const char* const GreyOutcome = ": the preview stays dark grey";
const char* const PaletteAdvice = "; save it as a 16- or 256-colour palette PNG";

// One "preview-grey" warning carrying the full decoder account as details, so JSON output shows
// why alongside the reason key.
void reportGrey(CheckReport& report, const Picture& picture, const DecoderAccount& account, const char* reason,
                const std::string& why) {
    Finding& finding =
        addFinding(report, SeverityWarning, "preview-grey", picture.file, 0, picture.ball, why + GreyOutcome);
    addDetail(finding, "reason", reason);
    addDetail(finding, "status", account.status);
    addDetail(finding, "decoderMessage", account.message);
    addDetail(finding, "bitCount", account.bitCount);
    addDetail(finding, "pngColorType", account.colorType);
    addDetail(finding, "pngBitDepth", account.bitDepth);
}

// Why the module's conversion left the texture as created.
void explainGrey(CheckReport& report, const Picture& picture, const uint8_t* bytes, uint32_t count, bool decoded) {
    // The branches go from the most basic failure to the finer ones: a failing decode, then the
    // module refusing the size, then each 24-bit case by colour type, then 1-bit, then any other
    // bit count.
    const DecoderAccount account = decodeForAccount(bytes, count);
    const std::string type = std::string(colorTypeName(account.colorType)) + " PNG of " +
                             std::to_string(account.bitDepth) + " bits per sample";
    if (account.status != pngdib_ok) {
        reportGrey(report, picture, account, "decode-error",
                   "the decoder fails with code " + std::to_string(account.status) + " (" + account.message + ")");
    } else if (!decoded) {
        reportGrey(report, picture, account, "too-large",
                   "the picture is too large for the module (its bitmap would exceed " +
                       std::to_string(PreviewBitmapByteLimit >> 20) + " MiB) and is not decoded");
    } else if (account.bitCount == 24 && account.colorType == 3 && account.composited) {
        reportGrey(report, picture, account, "composited",
                   "a palette PNG with both transparency (tRNS) and a background colour (bKGD) is composited onto "
                   "the bKGD colour into a 24-bit bitmap; only 4- and 8-bit bitmaps are converted (drop the bKGD "
                   "chunk to keep the palette)");
    } else if (account.bitCount == 24 && account.colorType == 6) {
        reportGrey(report, picture, account, "rgba",
                   "an RGBA picture decodes to a 24-bit bitmap; only 4- and 8-bit bitmaps are converted" +
                       std::string(PaletteAdvice));
    } else if (account.bitCount == 24 && account.colorType == 2) {
        reportGrey(report, picture, account, "true-colour",
                   "a true-colour picture decodes to a 24-bit bitmap; only 4- and 8-bit bitmaps are converted" +
                       std::string(PaletteAdvice));
    } else if (account.bitCount == 1) {
        reportGrey(report, picture, account, "one-bit",
                   "a 1-bit picture (" + type +
                       ") decodes to a 1-bit bitmap; only 4- and 8-bit bitmaps are converted " +
                       "(save it with 2 bits or more per pixel)");
    } else {
        reportGrey(report, picture, account, "bit-count",
                   "the " + type + " decodes to a " + std::to_string(account.bitCount) +
                       "-bit bitmap; only 4- and 8-bit bitmaps are converted");
    }
}

// Converts one picture as the preview file does and reports what the
// texture shows. Returns "converted", "grey" or "missing".
std::string checkPicture(CheckReport& report, const Picture& picture, const char16_t* path, const NameLookup& name) {
    // The case note is recorded first, so it appears even when the picture then turns out missing
    // or grey.
    noteNameCase(report, name, picture.file, picture.ball, picture.name);
    uint8_t* bytes = nullptr;
    uint32_t count = 0;
    // readFileBytes failing is split into a missing file and a file that exists but was not read;
    // only the first returns "missing".
    if (!readFileBytes(path, &bytes, &count)) {
        if (!platformPathExists(path)) {
            addFinding(report, SeverityWarning, "preview-missing", picture.file, 0, picture.ball,
                       std::string("there is no ") + picture.name + didYouMean(name, picture.name) + GreyOutcome);
            return "missing";
        }
        uint32_t size = 0;
        const PlatformHandle file = platformOpenRead(path);
        const bool sized = file != PLATFORM_INVALID_HANDLE && platformFileSize(file, &size);
        if (file != PLATFORM_INVALID_HANDLE)
            platformCloseHandle(file);
        // The reason is chosen in order: no size is "unreadable", 0 bytes is "empty", above
        // PreviewFileByteLimit is "file-too-large", and a file of ordinary size that still failed
        // is "unreadable". For example, a 0-byte preview.png gives "the file is empty".
        const char* reason = !sized                        ? "unreadable"
                             : size == 0                   ? "empty"
                             : size > PreviewFileByteLimit ? "file-too-large"
                                                           : "unreadable";
        const std::string why =
            std::string(reason) == "empty" ? "the file is empty"
            : std::string(reason) == "file-too-large"
                ? "the file is larger than " + std::to_string(PreviewFileByteLimit >> 20) + " MiB and is not read"
                : "the file cannot be read";
        Finding& finding =
            addFinding(report, SeverityWarning, "preview-grey", picture.file, 0, picture.ball, why + GreyOutcome);
        addDetail(finding, "reason", reason);
        return "grey";
    }

    uint32_t dibSize = 0;
    // The module's own decode; a null result means it produced no bitmap, which explainGrey
    // reports as too large when the decoder itself succeeds.
    void* dib = decodePreviewPng(path, &dibSize);
    const uint32_t width = static_cast<uint32_t>(report.previewWidth);
    const uint32_t height = static_cast<uint32_t>(report.previewHeight);
    uint32_t textureSize = 0;
    paletteTextureSize(width, height, &textureSize);
    // Textures above TextureTrialLimit are not allocated, and a failed nothrow allocation also
    // yields null; either way the picture is marked "not checked" rather than grey.
    uint8_t* texture = textureSize <= TextureTrialLimit ? new (std::nothrow) uint8_t[textureSize] : nullptr;
    std::string result = "grey";
    if (!texture) {
        addFinding(report, SeverityNote, "not-checked", picture.file, 0, picture.ball,
                   "the checker has no memory for a texture of this size; the picture was not tried");
        result = "not checked";
    } else {
        // The texture is zeroed and laid out as the module creates it, and a copy is kept before
        // the blit, so comparing afterwards shows whether the blit changed anything.
        memset(texture, 0, textureSize);
        const bool laidOut = writePaletteTexture(texture, textureSize, 0, width, height);
        std::vector<uint8_t> created(texture, texture + textureSize);
        if (dib && laidOut)
            blitBitmapToTexture(static_cast<const uint8_t*>(dib), dibSize, paletteTextureView(texture, width, height));
        const uint8_t* header = static_cast<const uint8_t*>(dib);
        const uint32_t bitCount = dib && dibSize >= 40 ? (header[14] | header[15] << 8) : 0;
        // A 4- or 8-bit bitmap counts as converted even if the blit left every byte as created,
        // since the texture can legitimately match its initial contents. A null dib never counts:
        // the blit is skipped and the bit count stays 0, so header is non-null in the converted
        // branch.
        const bool converted = memcmp(created.data(), texture, textureSize) != 0 || bitCount == 4 || bitCount == 8;
        if (!converted) {
            explainGrey(report, picture, bytes, count, dib != nullptr);
        } else {
            result = "converted";
            // Width and height are read little-endian from bytes 4 and 8 of the bitmap header, as
            // signed values.
            const int32_t pictureWidth = static_cast<int32_t>(loadLe32(header + 4));
            const int32_t pictureHeight = static_cast<int32_t>(loadLe32(header + 8));
            const std::string sizes =
                "the picture is " + std::to_string(pictureWidth) + " x " + std::to_string(pictureHeight) +
                ", the previews " + std::to_string(report.previewWidth) + " x " + std::to_string(report.previewHeight);
            // Both size findings can fire for one picture: a 300 x 100 picture with 256 x 256
            // previews is clipped in width and filled below.
            if (pictureWidth > report.previewWidth || pictureHeight > report.previewHeight) {
                addFinding(report, SeverityWarning, "preview-clipped", picture.file, 0, picture.ball,
                           sizes + ": only its top-left corner is shown");
            }
            if (pictureWidth < report.previewWidth || pictureHeight < report.previewHeight) {
                // Entry 0 of the palette is what fills the uncovered area; its first three bytes
                // are printed in stored order, and the buffer holds the seven characters plus the
                // terminator.
                const uint8_t* entry0 = texture + PaletteTexturePaletteOffset;
                char colour[16];
                snprintf(colour, sizeof colour, "#%02X%02X%02X", entry0[0], entry0[1], entry0[2]);
                addFinding(report, SeverityWarning, "preview-filled", picture.file, 0, picture.ball,
                           sizes + ": the rest of the texture shows palette entry 0 (" + colour + ")");
            }
        }
        delete[] texture;
    }
    // Both buffers are released on every path past the read, including "not checked".
    free(dib);
    platformHeapFree(bytes);
    return result;
}

// Shown paths use '/' and are relative to the loader folder, matching Finding.file.
std::string folderPath(const char16_t* folder) {
    return "GDB/balls/" + toUtf8(folder, text16Length(folder));
}

// The ball list's 8-bit name against the folder name it comes from.
void checkListName(CheckReport& report, BallSummary& ball, const char16_t* folder, const uint8_t* record) {
    // The record starts with the ball's 8-bit name; strnlen caps it at BallNameBytes when no
    // terminator is found.
    const char* listName = reinterpret_cast<const char*>(record);
    const size_t listLength = strnlen(listName, BallNameBytes);
    const std::string name(listName, listLength);
    ball.listName = latin1ToUtf8(name.c_str());
    const size_t folderLength = text16Length(folder);
    bool replaced = false;
    // Only the common prefix is compared: a '?' in the list where the folder has another character
    // marks a character the 8-bit name could not hold, such as U+0108 becoming '?'.
    for (size_t i = 0; i < listLength && i < folderLength; ++i)
        replaced = replaced || (listName[i] == '?' && folder[i] != u'?');
    // The ball table's name is replaced by a display name when there is one.
    const Severity severity = ball.hasDisplayName ? SeverityNote : SeverityWarning;
    const std::string shown = ball.hasDisplayName ? " (balls.txt names the ball, so the menu shows that name)" : "";
    if (replaced) {
        addFinding(report, severity, "folder-name-not-8bit", "GDB/balls/map.txt", 0, ball.number,
                   "the folder name " + quoted(ball.folder) +
                       " has characters beyond U+00FF, which the ball list writes as '?': " + quoted(ball.listName) +
                       shown);
    }
    // The list length in bytes is compared with the folder length in UTF-16 units; a shorter list
    // name means the name was cut.
    if (listLength < folderLength) {
        addFinding(report, severity, "folder-name-cut", "GDB/balls/map.txt", 0, ball.number,
                   "the folder name is " + std::to_string(folderLength) + " characters long: the ball list keeps " +
                       std::to_string(listLength) + ", " + quoted(ball.listName) + shown);
    }
}

// The folder of a ball on disk, part by part as Windows finds it (a folder
// name may hold '\\'); empty when some part is missing.
std::string ballFolderOnDisk(const std::string& balls, const std::string& folder, NameLookup* last) {
    // Each part of the folder name is resolved in turn, so a name such as "set\\red" finds "set"
    // first and then "red" inside it, each possibly differing in case.
    std::string path = balls;
    size_t start = 0;
    *last = NameLookup{false, false, std::string(), std::string(), std::string()};
    // The loop runs once past the last separator to take the final part; after it, start is size +
    // 1 and the loop ends. Empty parts from doubled or trailing separators are skipped.
    while (start <= folder.size()) {
        size_t end = folder.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = folder.size();
        const std::string part = folder.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        // "." and ".." are joined as they are, without a lookup, so last keeps the previous part's
        // result.
        if (part == "." || part == "..") {
            path = diskPath(path, part);
            continue;
        }
        *last = lookUpName(path, part, true);
        // On the first part not found, the result is empty and last holds that part's lookup,
        // whose near miss the caller offers.
        if (!last->found)
            return std::string();
        path = diskPath(path, last->actual);
    }
    return path;
}

// The folder name as the file meant it, when map.txt is saved as UTF-8: the
// module's characters are the file's bytes, read in Windows-1252.
std::string meantFolderName(const char16_t* folder) {
    // Each unit must map back to a Windows-1252 byte, otherwise there is no meant name. For
    // example, "Ã©" maps back to C3 A9, which is well-formed UTF-8 for "é".
    std::string bytes;
    for (size_t i = 0; folder[i] != 0; ++i) {
        uint8_t byte = 0;
        if (!codePointToWindows1252(folder[i], &byte))
            return std::string();
        bytes += static_cast<char>(byte);
    }
    return wellFormedUtf8(bytes.data(), bytes.size()) ? bytes : std::string();
}

// Whether a ball of the catalogue names the folder `entry` of GDB\\balls (by
// the first part of its folder name, as Windows finds it).
bool namedByCatalogue(const std::string& entry, int32_t count) {
    // Balls without a folder are skipped; only the first part of each folder name is compared,
    // ignoring case, as Windows would match it.
    for (int32_t n = 1; n <= count; ++n) {
        const char16_t* folder = Catalogue.folderNames[n];
        if (!folder)
            continue;
        std::string name = toUtf8(folder, text16Length(folder));
        name = name.substr(0, name.find_first_of("\\/"));
        if (sameNameIgnoringCase(name.data(), name.size(), entry.data(), entry.size()))
            return true;
    }
    return false;
}

// The first status that holds wins. A "missing" preview counts as grey too, while "not checked"
// does not; previews are judged only when they were checked.
const char* statusOf(const BallSummary& ball, bool folderFound, bool emptyModel, bool previewChecked) {
    if (!folderFound)
        return "missing folder";
    if (emptyModel)
        return "empty model";
    if (!ball.model)
        return "missing model";
    if (previewChecked && ball.preview != "converted" && ball.preview != "not checked")
        return "grey preview";
    return "ready";
}

void checkBall(CheckReport& report, int32_t number, const uint8_t* record) {
    const char16_t* folder = Catalogue.folderNames[number];
    // The summary starts as a missing folder with a missing preview, and is pushed unchanged when
    // the catalogue has no folder for this ball.
    BallSummary ball{
        number,          folder ? toUtf8(folder, text16Length(folder)) : std::string(), "", false, "", false, "missing",
        "missing folder"};
    const DisplayNameMap* names = displayNameMap();
    if (names) {
        const DisplayNameMap::const_iterator found = names->find(static_cast<uint16_t>(number));
        if (found != names->end() && found->second.name) {
            ball.hasDisplayName = true;
            // The display name is cut at BallNameBytes - 1 bytes, even when no terminator is
            // found.
            ball.displayName = std::string(found->second.name, strnlen(found->second.name, BallNameBytes - 1));
        }
    }
    if (!folder) {
        report.balls.push_back(ball);
        return;
    }
    checkListName(report, ball, folder, record);

    const std::string shownFolder = folderPath(folder);
    char16_t path[PathUnits];
    NameLookup folderName{};
    // The folder is resolved on disk before the existence test, so its lookup is available both
    // for a near miss and for the case note.
    const std::string onDisk = ballFolderOnDisk(report.ballsPath, ball.folder, &folderName);
    const char16_t* folderPieces[] = {hostLoaderDir(), u"GDB\\balls\\", folder};
    // The missing-folder branch runs only when the joined path fits the buffer and does not exist.
    if (joinPath(path, folderPieces) && !platformPathExists(path)) {
        std::string why;
        // The UTF-8 hint is tried only when map.txt was judged UTF-8, with or without a mark.
        const std::string meant = report.mapEncoding == EncodingUtf8 || report.mapEncoding == EncodingUtf8Mark
                                      ? meantFolderName(folder)
                                      : std::string();
        NameLookup meantName{};
        // The meant name must differ from what the module read and must exist on disk before it is
        // suggested.
        if (!meant.empty() && meant != ball.folder && !ballFolderOnDisk(report.ballsPath, meant, &meantName).empty()) {
            // If every character of the meant name has a Windows-1252 byte, saving map.txt as ANSI
            // would reach the folder; otherwise only renaming the folder can.
            bool ansi = true;
            for (char16_t c : toUtf16(meant)) {
                uint8_t byte = 0;
                ansi = ansi && codePointToWindows1252(c, &byte);
            }
            why = ansi ? " (map.txt is saved as UTF-8: saved as ANSI, it names the folder " + quoted(meant) +
                             ", which exists)"
                       : " (map.txt is saved as UTF-8 and means the folder " + quoted(meant) +
                             ", which exists, but Windows-1252 cannot hold that name: rename the folder)";
        } else if (ball.folder.find_first_of(";#") != std::string::npos) {
            why = " (a comment after a value is part of the value: put comments on lines of their own)";
        } else if (!folderName.nearMiss.empty() && !namedByCatalogue(folderName.nearMiss, checkedCount(report))) {
            why = didYouMean(folderName, quoted(ball.folder.substr(ball.folder.find_last_of("\\/") + 1)));
        }
        addFinding(report, SeverityWarning, "folder-missing", shownFolder, 0, number,
                   "the folder does not exist" + why + ": the game plays its own ball and the preview stays dark grey");
        report.balls.push_back(ball);
        return;
    }
    noteNameCase(report, folderName, shownFolder, number, ball.folder);

    // Ball n is selection n - 1, matching the 0-based index passed to formBallModelPath below; the
    // selection is set before the module's model test is asked.
    setSelectedBall(number - 1);
    ball.model = BallFileExists(catalogueFolders());
    const NameLookup modelName = lookUpName(onDisk, "ball.bin", false);
    const std::string modelFile = shownFolder + "/ball.bin";
    uint64_t modelSize = 0;
    // An empty model is one the module rejects while a ball.bin exists, in some case, with a size
    // read as 0.
    const bool emptyModel = !ball.model && modelName.found &&
                            diskFileSize(diskPath(onDisk, modelName.actual), &modelSize) && modelSize == 0;
    // The case note applies only when the file was found; missing and unreadable models get their
    // own findings.
    if (ball.model || emptyModel)
        noteNameCase(report, modelName, modelFile, number, "ball.bin");
    // The branch order matters: a path too long is reported before any finding about the file,
    // since then the module never reaches it.
    if (!ball.model && formBallModelPath(number - 1, catalogueFolders(), path) != BallPathFormed) {
        addFinding(report, SeverityWarning, "path-too-long", modelFile, 0, number,
                   "the path of ball.bin does not fit the module's 1024-unit buffer: the game plays its own ball");
    } else if (emptyModel) {
        addFinding(report, SeverityError, "model-empty", modelFile, 0, number,
                   "ball.bin is empty (0 bytes): the game cannot load an empty model, so the module plays the game's "
                   "own ball when this ball is chosen (\"Ball model is empty, the game's own ball is used\")");
    } else if (!ball.model && modelName.found) {
        addFinding(report, SeverityWarning, "model-unreadable", modelFile, 0, number,
                   "ball.bin cannot be opened for reading: the game plays its own ball when this ball is chosen");
    } else if (!ball.model) {
        addFinding(report, SeverityWarning, "model-missing", modelFile, 0, number,
                   "there is no ball.bin" + didYouMean(modelName, "ball.bin") +
                       ": the game plays its own ball when this ball is chosen");
    }

    // When the preview size is unusable, the preview stays "missing" and statusOf ignores it.
    if (report.previewSizeUsable) {
        const char16_t* previewPieces[] = {hostLoaderDir(), u"GDB\\balls\\", folder, u"\\preview.png"};
        const Picture picture{shownFolder + "/preview.png", number, "preview.png"};
        if (!joinPath(path, previewPieces)) {
            addFinding(report, SeverityWarning, "path-too-long", picture.file, 0, number,
                       "the path of preview.png does not fit the module's 1024-unit buffer: the preview stays dark "
                       "grey");
            ball.preview = "grey";
        } else {
            ball.preview = checkPicture(report, picture, path, lookUpName(onDisk, "preview.png", false));
        }
    }
    ball.status = statusOf(ball, true, emptyModel, report.previewSizeUsable);
    report.balls.push_back(ball);
}

// Folders in GDB\balls that no ball of the catalogue names.
void checkUnnamedFolders(CheckReport& report) {
    const int32_t count = checkedCount(report);
    // Every folder on disk is tested against balls 1 to the checked count, so this also works with
    // a presumed count.
    for (const std::string& entry : folderEntries(report.ballsPath, true)) {
        if (namedByCatalogue(entry, count))
            continue;
        std::string beyond;
        const std::u16string units = toUtf16(entry);
        // Collects each distinct character that Windows-1252 cannot hold; those make the folder
        // impossible to name from an ANSI map.txt.
        for (char16_t c : units) {
            uint8_t byte = 0;
            if (!codePointToWindows1252(c, &byte) && beyond.find(toUtf8(&c, 1)) == std::string::npos)
                beyond += toUtf8(&c, 1);
        }
        // The wording depends on whether the catalogue offers any ball at all.
        const std::string offered =
            count > 0 ? "no ball of the catalogue (balls 1 to " + std::to_string(count) + ") names this folder"
                      : "the catalogue names no folder";
        Finding& finding = addFinding(
            report, SeverityWarning, "folder-unnamed", "GDB/balls/" + entry, 0, NoBall,
            offered + ": the game does not offer it" +
                (beyond.empty() ? std::string("; name it in [ball name] of map.txt, within ball.count")
                                : "; and map.txt, saved in Windows-1252, cannot name it: the code page has no " +
                                      quoted(beyond) + ", so rename the folder with letters of Windows-1252"));
        if (!beyond.empty())
            addDetail(finding, "characters", beyond);
    }
}

}  // namespace

void checkBalls(CheckReport& report) {
    // Unnamed folders are reported first and even when no ball is checked; the return below skips
    // only the per-ball checks.
    checkUnnamedFolders(report);
    const int32_t count = checkedCount(report);
    if (count <= 0)
        return;
    // The buffer is sized for the catalogue's maximum, and the module's writer fills it as it does
    // for the game; length is what it wrote.
    const uint32_t capacity = BallListHeaderBytes + CatalogueMaximumBalls * BallRecordBytes;
    std::vector<uint8_t> list(capacity, 0);
    const uint32_t length = writeBallListPayload(list.data(), capacity);
    for (int32_t n = 1; n <= count; ++n) {
        // Ball n's record follows the header at (n - 1) records: ball 3 starts at
        // BallListHeaderBytes + 2 * BallRecordBytes.
        const uint32_t offset = BallListHeaderBytes + static_cast<uint32_t>(n - 1) * BallRecordBytes;
        static const uint8_t none[BallRecordBytes] = {};
        // A record beyond what was written is replaced by an all-zero one, so the list name reads
        // as empty.
        checkBall(report, n, offset + BallRecordBytes <= length ? list.data() + offset : none);
    }

    // The random entry is summarised with no number or folder; only its preview is filled in
    // below.
    report.random = BallSummary{0, "", "", false, "", false, "missing", ""};
    if (!report.previewSizeUsable)
        return;
    const char16_t* pieces[] = {hostLoaderDir(), u"GDB\\balls\\ball_random.png"};
    char16_t path[PathUnits];
    const Picture picture{"GDB/balls/ball_random.png", RandomEntry, "ball_random.png"};
    if (!joinPath(path, pieces)) {
        addFinding(report, SeverityWarning, "path-too-long", picture.file, 0, RandomEntry,
                   "the path of ball_random.png does not fit the module's 1024-unit buffer: the random entry's "
                   "preview stays dark grey");
        report.random.preview = "grey";
        return;
    }
    // Looked up directly in GDB/balls; when there is no such folder, ballsPath is empty.
    report.random.preview = checkPicture(report, picture, path, lookUpName(report.ballsPath, "ball_random.png", false));
}
