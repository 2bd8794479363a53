#include "serving/preview_file.h"

#include <stdio.h>
#include <string.h>

#include "catalogue/catalogue.h"
#include "core/host_contract.h"
#include "core/log.h"
#include "core/paths.h"
#include "preview/preview_convert.h"
#include "serving/generated_file_cache.h"
#include "serving/packed_file.h"

namespace {

// Where the parts of one preview file lie: entry i's texture at
// tableEnd + i x texture, its name slot at texturesEnd + 32 x i.
struct PreviewLayout {
    uint32_t entries;  // the balls and the random entry, last
    uint32_t width;
    uint32_t height;
    uint32_t tableEnd;
    uint32_t texture;
    uint32_t texturesEnd;
    uint32_t payloadSize;
};

// One request's build, as the conversion asks for its entries. The packed
// file is written in the payload's order straight into its block: the table,
// each texture once converted, the names.
struct PreviewBuild {
    const char16_t* loaderDir;  // asked of the host before the lock is taken
    PreviewLayout layout;
    uint8_t* block;    // the packed file, of storedPackedLength(payloadSize) bytes
    uint8_t* scratch;  // one texture (layout.texture bytes), converted then appended, for every entry in turn
    StoredPackWriter packer;
    bool whole;  // false once a part did not fit the payload
    DeferredLog* later;
    char16_t path[PathUnits];  // the picture path of the entry being converted
};

bool layoutForCatalogue(PreviewLayout* layout) {
    if (Catalogue.ballCount <= 0)
        return false;
    layout->entries = static_cast<uint32_t>(Catalogue.ballCount) + 1;
    layout->width = static_cast<uint32_t>(Catalogue.previewWidth);
    layout->height = static_cast<uint32_t>(Catalogue.previewHeight);
    return previewPayloadSizes(layout->entries, Catalogue.previewWidth, Catalogue.previewHeight, &layout->texture,
                               &layout->texturesEnd, &layout->payloadSize) &&
           multiFileBinTableEnd(layout->entries, &layout->tableEnd);
}

void append(PreviewBuild& build, const uint8_t* bytes, uint32_t count) {
    if (!storedPackAppend(&build.packer, bytes, count))
        build.whole = false;
}

// The bin's header and its table: entry i's texture at tableEnd + i x
// texture, its name slot at texturesEnd + 32 x i.
void appendTable(PreviewBuild& build) {
    const PreviewLayout& layout = build.layout;
    uint8_t bytes[MultiFileBinTableOffset];
    encodeMultiFileBinHeader(layout.entries, bytes);
    append(build, bytes, sizeof bytes);
    for (uint32_t i = 0; i < layout.entries; ++i) {
        uint8_t entry[MultiFileBinEntrySize];
        encodeMultiFileBinEntry(MultiFileBinEntry{layout.tableEnd + i * layout.texture, layout.texture,
                                                  layout.texturesEnd + PreviewNameSlotBytes * i},
                                entry);
        append(build, entry, sizeof entry);
    }
}

void appendNames(PreviewBuild& build) {
    for (uint32_t i = 0; i < build.layout.entries; ++i) {
        uint8_t slot[PreviewNameSlotBytes] = {};
        if (i + 1 < build.layout.entries) {
            char name[PreviewNameSlotBytes];
            snprintf(name, sizeof name, "ball_%03u.tex", i);
            consolePrint("Ball %d = %s\n", static_cast<int32_t>(i), name);
            writeMultiFileBinName(slot, sizeof slot, 0, sizeof slot, name);
        } else {
            writeMultiFileBinName(slot, sizeof slot, 0, sizeof slot, "ball_random.tex");
        }
        append(build, slot, sizeof slot);
    }
}

// Forms entry i's picture path into build.path and logs it. The log line is
// made from the pieces, the host's record and the catalogue's folder name,
// which outlive the deferred log, so no copy of the path is kept.
bool formPicturePath(PreviewBuild& build, uint32_t i) {
    const char16_t* loaderDir = build.loaderDir;
    if (i + 1 < build.layout.entries) {
        const char16_t* folder = Catalogue.folderNames[i + 1];
        const char16_t* pieces[] = {loaderDir, u"GDB\\balls\\", folder, u"\\preview.png"};
        if (folder && joinPath(build.path, pieces)) {
            logLaterTexts(build.later, u"Ball preview added : %sGDB\\balls\\%s\\preview.png", loaderDir, folder);
            return true;
        }
    } else {
        const char16_t* pieces[] = {loaderDir, u"GDB\\balls\\ball_random.png"};
        if (joinPath(build.path, pieces)) {
            logLaterText(build.later, u"Ball preview added : %sGDB\\balls\\ball_random.png", loaderDir);
            return true;
        }
    }
    // A cut path could name another picture: this one counts as missing.
    logLater(build.later, u"Ball preview of entry %d not added: its path is too long", static_cast<int32_t>(i));
    return false;
}

// Entry i is asked once entry i - 1 is converted: that texture goes into the
// file now, and the scratch texture is made anew (as created: dark grey,
// what a missing picture leaves) for entry i.
const char16_t* nextPreviewEntry(void* context, uint32_t i, TextureView* texture) {
    PreviewBuild& build = *static_cast<PreviewBuild*>(context);
    const PreviewLayout& layout = build.layout;
    if (i > 0)
        append(build, build.scratch, layout.texture);
    writePaletteTexture(build.scratch, layout.texture, 0, layout.width, layout.height);
    *texture = paletteTextureView(build.scratch, layout.width, layout.height);
    return formPicturePath(build, i) ? build.path : nullptr;
}

// Reserves the packed file's block and the scratch texture, and starts the
// packed file; false, with nothing held, when they cannot be had.
bool reservePreviewBuild(PreviewBuild& build, uint32_t* packedLength) {
    if (!layoutForCatalogue(&build.layout) || !storedPackedLength(build.layout.payloadSize, packedLength))
        return false;
    build.block = static_cast<uint8_t*>(platformHeapAlloc(*packedLength));
    build.scratch = build.block ? static_cast<uint8_t*>(platformHeapAlloc(build.layout.texture)) : nullptr;
    if (build.scratch && storedPackBegin(&build.packer, build.block, *packedLength, build.layout.payloadSize))
        return true;
    platformHeapFree(build.scratch);
    platformHeapFree(build.block);
    build.scratch = nullptr;
    build.block = nullptr;
    return false;
}

bool buildPreviewPacked(void* context, uint32_t file, uint8_t** packed, uint32_t* packedLength, DeferredLog& later) {
    PreviewBuild& build = *static_cast<PreviewBuild*>(context);
    // Without the host's record there are no picture paths.
    if (!build.loaderDir) {
        logLater(&later, u"Unable to build binId=%d: the loader gave no host information", static_cast<int32_t>(file));
        return false;
    }
    uint32_t length = 0;
    if (!reservePreviewBuild(build, &length)) {
        logLater(&later, u"Unable to allocate buffer for binId=%d", static_cast<int32_t>(file));
        return false;
    }
    build.whole = true;
    build.later = &later;
    appendTable(build);
    convertPreviewImages(build.layout.entries, nextPreviewEntry, &build);
    append(build, build.scratch, build.layout.texture);  // the last entry
    platformHeapFree(build.scratch);
    appendNames(build);
    if (!build.whole || !storedPackFinish(&build.packer, packedLength) || *packedLength != length) {
        // The parts did not add up to the laid-out payload: nothing is served.
        platformHeapFree(build.block);
        logLater(&later, u"Unable to build binId=%d: its parts did not fill the payload", static_cast<int32_t>(file));
        return false;
    }
    *packed = build.block;
    return true;
}

const GeneratedFile PreviewFile = {&PreviewCache, u"using cached buffers", buildPreviewPacked};

}  // namespace

bool previewPayloadSizes(uint32_t entries, int32_t width, int32_t height, uint32_t* texture, uint32_t* texturesEnd,
                         uint32_t* payload) {
    if (width <= 0 || height <= 0 || entries == 0)
        return false;
    uint32_t one = 0;
    uint32_t perEntry = 0;
    uint32_t textures = 0;
    uint32_t end = 0;
    uint32_t names = 0;
    uint32_t total = 0;
    if (!paletteTextureSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), &one))
        return false;
    if (!addU32(one, MultiFileBinEntrySize, &perEntry) || !mulU32(perEntry, entries, &textures) ||
        !addU32(textures, MultiFileBinTableOffset, &end) || !mulU32(entries, PreviewNameSlotBytes, &names) ||
        !addU32(end, names, &total)) {
        return false;
    }
    *texture = one;
    *texturesEnd = end;
    *payload = total;
    return true;
}

bool buildPreviewFile(uint32_t archive, uint32_t file, PlatformHandle* outHandle, uint32_t* outSize) {
    PreviewBuild build = {};
    build.loaderDir = hostLoaderDir();
    return serveGeneratedFile(PreviewFile, &build, archive, file, outHandle, outSize);
}
