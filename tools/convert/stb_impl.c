/* The implementations of the two stb libraries the converter uses, built
 * once, from Debian's headers, as the libraries' own code (not held to the
 * project's warnings). Pictures are read from memory only; the formats are
 * those a modder's picture may come in. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_MAX_DIMENSIONS 16384
#include "stb_image.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb_image_resize.h"
