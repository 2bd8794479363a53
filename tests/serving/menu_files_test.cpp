// The module's RCBALL resources as the POSIX layer finds them, and the rule
// that a menu file the build does not carry, or carries empty, is never
// served. This program brings its own resource table.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "core/embedded_files.h"
#include "platform/embedded_resources.h"
#include "platform/platform.h"
#include "serving/archive_callback.h"
#include "tremix/tremix_driver.h"

namespace {

const uint8_t Japanese[3] = {'j', 'p', 'n'};
const uint8_t English[4] = {'e', 'n', 'g', '!'};

}  // namespace

// Resource 269 in language 1041 (as the resource script builds it), 127 in
// another language, 833 present but empty.
const EmbeddedResource EmbeddedResources[3] = {
    {269, 1041, Japanese, sizeof Japanese},
    {127, 1033, English, sizeof English},
    {833, 1041, English, 0},
};
const uint32_t EmbeddedResourceCount = 3;

namespace {

TEST(ResourceLookupTest, FoundByTypeAndIdWhateverTheLanguage) {
    const PlatformModule module = platformModuleFromAddress(reinterpret_cast<const void*>(&EmbeddedResources));
    ASSERT_NE(module, nullptr);
    struct Case {
        const char16_t* type;
        uint32_t id;
        const void* data;
        uint32_t size;
    };
    const Case cases[] = {
        {u"RCBALL", 269, Japanese, 3},  // language 1041
        {u"RCBALL", 127, English, 4},   // language 1033
        {u"RCBALL", 833, English, 0},   // empty: found, its size 0
        {u"RCBALL", 128, nullptr, 0},   // no such id
        {u"RCDATA", 269, nullptr, 0},   // another type
        {u"RCBAL", 269, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const void* data = &c;
        uint32_t size = 12345;
        platformLoadResource(module, c.type, c.id, &data, &size);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(size, c.size);
    }
}

TEST(MenuFileServingTest, MissingOrEmptyIsDeclinedNeverServedAsZeroBytes) {
    // The pairs start-up keeps: 269 carried, 127 missing, 833 empty.
    EmbeddedFiles[0] = {269, Japanese, sizeof Japanese};
    EmbeddedFiles[1] = {127, nullptr, 0};
    EmbeddedFiles[2] = {833, English, 0};
    Catalogue.previewWidth = 256;
    Catalogue.previewHeight = 256;
    PlatformHandle untouched = reinterpret_cast<PlatformHandle>(uintptr_t(0x5A5A));
    struct Case {
        uint32_t file;
        bool served;
        const char* console;
    };
    const Case cases[] = {
        {269, true, "Ball preview load\nLoad resource to 0x06 -> 0x10d\n"},
        {127, false, ""},
        {833, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PlatformHandle handle = untouched;
        uint32_t size = 777;
        tremixConsoleBegin();
        const uint8_t answered = ArchiveReadCallback(6, c.file, &handle, &size);
        EXPECT_EQ(tremixConsoleEnd(), c.console);
        EXPECT_EQ(answered, c.served ? 1 : 0);
        if (c.served) {
            EXPECT_EQ(size, 3u);
            platformCloseHandle(handle);
        } else {
            EXPECT_EQ(handle, untouched);
            EXPECT_EQ(size, 777u);
        }
    }

    // Serving held bytes: nothing to serve is declined, silently, slots untouched.
    const uint8_t* bytes[] = {nullptr, Japanese};
    for (const uint8_t* b : bytes) {
        PlatformHandle handle = untouched;
        uint32_t size = 777;
        tremixConsoleBegin();
        EXPECT_FALSE(serveMemoryAsPipe(6, 269, &handle, &size, b, 0));
        EXPECT_EQ(tremixConsoleEnd(), "");
        EXPECT_EQ(handle, untouched);
        EXPECT_EQ(size, 777u);
    }
    for (EmbeddedFile& file : EmbeddedFiles)
        file = {file.id, nullptr, 0};
}

}  // namespace
