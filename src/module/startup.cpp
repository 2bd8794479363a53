// Start-up, run once when the loader host delivers event 1: it brings up
// every subsystem in a fixed order.
#include "module/startup.h"

#include "catalogue/catalogue.h"
#include "catalogue/display_names.h"
#include "core/embedded_files.h"
#include "core/host_contract.h"
#include "core/log.h"
#include "core/paths.h"
#include "module/game_patch.h"
#include "module/hooks.h"
#include "serving/archive_callback.h"

namespace {

// The catalogue is read only from a path that fits its buffer whole: a cut
// path could name another, existing file.
int32_t loadCatalogueOfLoaderFolder() {
    const char16_t* loaderDir = hostLoaderDir();
    if (!loaderDir) {
        logLine(u"Ball ini config : the loader gave no host information, catalogue not read\n");
        return 0;
    }
    const char16_t* pieces[] = {loaderDir, u"GDB\\balls\\", u"map.txt"};
    if (!joinPath(CataloguePath, pieces)) {
        logLine(u"Ball ini config : loader path too long, catalogue not read\n");
        return 0;
    }
    return loadBallCatalogue();
}

}  // namespace

extern "C" uint32_t QD_STDCALL DeferredStartup(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    unhookFunction(StartupEvent, reinterpret_cast<void*>(&DeferredStartup));
    logLine(u"Initializing Quindral Module");
    loadEmbeddedFiles(ModuleInstance);

    Catalogue.ballCount = loadCatalogueOfLoaderFolder();
    if (Catalogue.ballCount <= 0) {
        logLine(u"Ball not found! unload quindral.");
        return 0;
    }
    if (Catalogue.previewWidth == Catalogue.previewHeight && !carriesMenuFiles())
        logLine(u"Square previews: this build carries no menu files, the game uses its own");

    applyFileIdPatches();
    parvexAddCallback(&ArchiveReadCallback);
    installBallLoadHook();
    applyBallLoadPatches();
    installSelectionHooks();
    loadDisplayNames();
    logLine(u"Initialization complete.");
    return 0;
}
