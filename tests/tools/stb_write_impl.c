/* stb_image_write (Debian's libstb-dev), for the converter's tests to write
 * JPEG and BMP pictures as other programs do. Built as the library's own
 * code, not held to the project's warnings. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
