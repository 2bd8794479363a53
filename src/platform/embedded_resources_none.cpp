// The RCBALL table of a Linux build that embeds no menu files, the default:
// every lookup finds nothing, and the game keeps its own menu files.
#include "platform/embedded_resources.h"

const EmbeddedResource EmbeddedResources[1] = {{0, 0, nullptr, 0}};
const uint32_t EmbeddedResourceCount = 0;
