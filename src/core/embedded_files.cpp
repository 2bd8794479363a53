/*
 * Looks up each of the three resource ids once in the module's RCBALL resources; the table then
 * answers lookups by id and whether any resource with data was found.
 */
#include "core/embedded_files.h"

EmbeddedFile EmbeddedFiles[EmbeddedFileCount] = {{269, nullptr, 0}, {127, nullptr, 0}, {833, nullptr, 0}};

void loadEmbeddedFiles(PlatformModule module) {
    for (EmbeddedFile& file : EmbeddedFiles) {
        const void* data = nullptr;
        uint32_t size = 0;
        platformLoadResource(module, u"RCBALL", file.id, &data, &size);
        file.data = static_cast<const uint8_t*>(data);
        file.size = size;
    }
}

const EmbeddedFile* embeddedFile(uint32_t id) {
    for (const EmbeddedFile& file : EmbeddedFiles) {
        if (file.id == id)
            return &file;
    }
    return nullptr;
}

bool carriesMenuFiles() {
    for (const EmbeddedFile& file : EmbeddedFiles) {
        // A resource found with size zero counts as absent.
        if (file.data && file.size > 0)
            return true;
    }
    return false;
}
