// The implementation of stb_truetype (Debian's libstb-dev), compiled once.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
