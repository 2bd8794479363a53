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

// One request's build, as the conversion asks for its entries.
struct PreviewBuild {
    const char16_t* loaderDir;  // asked of the host before the lock is taken
    uint8_t* payload;
    PreviewLayout layout;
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

// Lays out the file as created in the zero-filled payload: table and texture
// headers; the name slots are written after the conversion.
void writeLayout(uint8_t* payload, const PreviewLayout& layout) {
    writeMultiFileBinHeader(payload, layout.payloadSize, layout.entries);
    for (uint32_t i = 0; i < layout.entries; ++i) {
        const uint32_t offset = layout.tableEnd + i * layout.texture;
        writeMultiFileBinEntry(
            payload, layout.payloadSize, i,
            MultiFileBinEntry{offset, layout.texture, layout.texturesEnd + PreviewNameSlotBytes * i});
        writePaletteTextureHeader(payload, layout.payloadSize, offset, layout.width, layout.height);
    }
}

void writeNames(uint8_t* payload, const PreviewLayout& layout) {
    for (uint32_t i = 0; i < layout.entries; ++i) {
        const uint32_t slot = layout.texturesEnd + PreviewNameSlotBytes * i;
        if (i + 1 < layout.entries) {
            char name[PreviewNameSlotBytes];
            snprintf(name, sizeof name, "ball_%03u.tex", i);
            consolePrint("Ball %d = %s\n", static_cast<int32_t>(i), name);
            writeMultiFileBinName(payload, layout.payloadSize, slot, PreviewNameSlotBytes, name);
        } else {
            writeMultiFileBinName(payload, layout.payloadSize, slot, PreviewNameSlotBytes, "ball_random.tex");
        }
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

const char16_t* nextPreviewEntry(void* context, uint32_t i, TextureView* texture) {
    PreviewBuild& build = *static_cast<PreviewBuild*>(context);
    *texture = paletteTextureView(build.payload + build.layout.tableEnd + i * build.layout.texture, build.layout.width,
                                  build.layout.height);
    return formPicturePath(build, i) ? build.path : nullptr;
}

bool buildPreviewPayload(void* context, uint32_t file, uint8_t** payload, uint32_t* length, DeferredLog& later) {
    PreviewBuild& build = *static_cast<PreviewBuild*>(context);
    // Without the host's record there are no picture paths.
    if (!build.loaderDir) {
        logLater(&later, u"Unable to build binId=%d: the loader gave no host information", static_cast<int32_t>(file));
        return false;
    }
    if (layoutForCatalogue(&build.layout))
        build.payload = static_cast<uint8_t*>(platformHeapAlloc(build.layout.payloadSize));
    if (!build.payload) {
        logLater(&later, u"Unable to allocate buffer for binId=%d", static_cast<int32_t>(file));
        return false;
    }
    writeLayout(build.payload, build.layout);
    build.later = &later;
    convertPreviewImages(build.layout.entries, nextPreviewEntry, &build);
    writeNames(build.payload, build.layout);
    *payload = build.payload;
    *length = build.layout.payloadSize;
    return true;
}

const GeneratedFile PreviewFile = {&PreviewCache, u"using cached buffers", PackStored, buildPreviewPayload};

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
