#include "soft/pngdib/pngdib.h"

#include <math.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// libpng errors come back to the decoder by longjmp. Every function whose
// frame a longjmp can skip (decodeSteps and the steps it calls,
// pngdib_read_memory, pngdib_on_error) holds plain data only, and the state
// that must survive the jump lives in a DecodeState outside the frame that
// calls setjmp.

static_assert(SIZE_MAX >= UINT32_MAX, "block sizes are 32-bit");

namespace {

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kMasksSize = 12;
constexpr double kDefaultFileGamma = 0.45455;
// bKGD, gAMA, sRGB and pHYs, as libpng lists chunk names.
constexpr png_byte kChunksUsed[] = {'b', 'K', 'G', 'D', 0, 'g', 'A', 'M', 'A', 0,
                                    's', 'R', 'G', 'B', 0, 'p', 'H', 'Y', 's', 0};

// Everything the clean-up needs, whether the decode finished or jumped out.
struct DecodeState {
    PngDibRecord* record;
    PngDibErrorTarget error;
    png_structp png;
    png_infop info;
    FILE* file;
    uint8_t* block;
    png_bytep* rows;
    uint8_t* scratch;
};

const char* const kStatusTexts[] = {
    "Unknown error",                 // 1
    "Incompatible library version",  // 2
    "Unable to allocate memory",     // 3
    "Invalid or unsupported image",  // 4
    "libpng reported an error",      // 5
    "Invalid BMP image",             // 6
    "Invalid PNG image",             // 7
    "Unable to read file",           // 8
    "Unable to write file",          // 9
};

void setMessage(char* message, const char* text) {
    if (message != nullptr) {
        snprintf(message, pngdib_message_limit, "%s", text);
    }
}

uint8_t low8(png_uint_16 v) {
    return static_cast<uint8_t>(v & 0xFF);
}
uint8_t high8(png_uint_16 v) {
    return static_cast<uint8_t>(v >> 8);
}

png_uint_16 widen16(uint8_t v) {
    return static_cast<png_uint_16>(v | (v << 8));
}

// Rewrites a row of 2-bit pixels as 4-bit pixels with the same values, the
// left pixel of each pair in the high nibble. `scratch` holds (width + 3) / 4
// bytes.
void widenRow2To4(uint8_t* row, uint8_t* scratch, uint32_t width) {
    memcpy(scratch, row, (static_cast<size_t>(width) + 3) / 4);
    memset(row, 0, (static_cast<size_t>(width) + 1) / 2);
    for (uint32_t i = 0; i < width; ++i) {
        const unsigned value = (scratch[i / 4] >> (6 - 2 * (i % 4))) & 3u;
        row[i / 2] = static_cast<uint8_t>(row[i / 2] | (i % 2 == 0 ? value << 4 : value));
    }
}

// What the decoder learns from the header and decides before the rows are
// read.
struct DecodePlan {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
    bool has_trns;
    bool is_colour;
    bool has_alpha;
    bool alpha32;  // dib_alpha32
    bool custom_background;
    bool file_background;
    png_color_16p file_colour;  // the bKGD colour, when the file background is in use
    int transparent_gray;       // palette entry to paint with the background, or -1
    PngDibColor background;     // the working background
    double file_gamma;
    bool palette_gamma;  // the generated gray palette carries the gamma correction
};

// The bitmap the rows are read into.
struct BitmapLayout {
    int out_type;  // libpng's colour type of the rows it writes
    uint32_t bit_count;
    uint32_t entries;  // palette entries
    png_colorp plte;
    bool widen_2bit;
    bool metre_resolution;
    png_uint_32 res_x;
    png_uint_32 res_y;
    uint32_t stride;
    uint32_t bits_size;
    uint32_t bits_offset;
    uint32_t dib_size;
};

// BITMAPINFOHEADER, as Windows lays it out in memory.
struct BitmapInfoHeader {
    uint32_t biSize;
    uint32_t biWidth;
    uint32_t biHeight;  // positive: bottom-up rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;  // BI_BITFIELDS (3) or BI_RGB (0)
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == kHeaderSize, "BITMAPINFOHEADER is 40 bytes");
// The header and the masks are copied as the machine holds them: every
// target of the decoder is little-endian, as the bitmap's format is.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bitmap is little-endian");

// Creates libpng's structures and connects the input.
int32_t startRead(DecodeState* s) {
    PngDibRecord* const r = s->record;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s->error, pngdib_on_error, pngdib_on_warning);
    if (s->png == nullptr) {
        return pngdib_error_memory;
    }
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) {
        return pngdib_error_memory;
    }
    // Only the ancillary chunks the decoder reads are handled; libpng skips
    // the others without buffering them. Debian's libpng buffers a tEXt,
    // zTXt, iTXt, eXIf, sPLT, pCAL or sCAL chunk of whatever length its
    // header claims (the length check is only a warning when reading): a
    // 57-byte file whose zTXt chunk claims 1 GiB made it allocate 1 GiB.
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_AS_DEFAULT, kChunksUsed, 4);

    if (r->input_mode == input_memory) {
        r->input_pos = 0;
        png_set_read_fn(s->png, r, pngdib_read_memory);
        return pngdib_ok;
    }
    if (r->input_mode != input_file) {
        return pngdib_error_unknown;
    }
    if (r->input_file_name == nullptr) {
        setMessage(r->message, "Input filename not set");
        return pngdib_error_unknown;
    }
    s->file = fopen(r->input_file_name, "rb");
    if (s->file == nullptr) {
        return pngdib_error_read_file;
    }
    png_init_io(s->png, s->file);
    return pngdib_ok;
}

// Reads the header and the chunks before the image data, and records what
// the caller is told of them.
void readHeader(DecodeState* s, DecodePlan* p) {
    PngDibRecord* const r = s->record;
    png_read_info(s->png, s->info);
    int interlace = 0;
    png_get_IHDR(s->png, s->info, &p->width, &p->height, &p->bit_depth, &p->color_type, &interlace, nullptr, nullptr);
    r->png_color_type = p->color_type;
    r->png_bit_depth = p->bit_depth;
    r->png_interlace = interlace;
    // clang-format off
    switch (p->color_type) {
        case PNG_COLOR_TYPE_RGB:        r->png_bits_per_pixel = p->bit_depth * 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: r->png_bits_per_pixel = p->bit_depth * 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA:  r->png_bits_per_pixel = p->bit_depth * 4; break;
        default:                        r->png_bits_per_pixel = p->bit_depth;     break;  // gray, palette
    }
    // clang-format on
    p->has_trns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    p->is_colour = (p->color_type & PNG_COLOR_MASK_COLOR) != 0;
    p->has_alpha = (p->color_type & PNG_COLOR_MASK_ALPHA) != 0;
    p->alpha32 = r->want_alpha32 != 0 && (p->has_alpha || p->has_trns);
    p->custom_background = r->use_custom_background != 0;
    p->transparent_gray = -1;
}

// The file's bKGD colour becomes the working background, in 8 bits.
void takeFileBackground(DecodeState* s, DecodePlan* p) {
    png_color_16p colour = nullptr;
    if (!s->record->use_file_background || !png_get_bKGD(s->png, s->info, &colour) || colour == nullptr) {
        return;
    }
    p->file_background = true;
    p->file_colour = colour;
    PngDibColor& background = p->background;
    if (!p->is_colour && p->bit_depth < 8) {
        const uint32_t max = (1u << p->bit_depth) - 1;
        uint32_t gray = colour->gray * 255u / max;
        if (gray > 255) {
            gray = 255;
        }
        background.red = background.green = background.blue = static_cast<uint8_t>(gray);
    } else if (p->bit_depth == 16) {
        background.red = high8(colour->red);
        background.green = high8(colour->green);
        background.blue = high8(colour->blue);
    } else {
        background.red = low8(colour->red);
        background.green = low8(colour->green);
        background.blue = low8(colour->blue);
    }
}

// The custom background given to libpng: with expansion on, libpng takes
// the colour in the file's depth; with expansion off, in the output's (8
// bits, since 16-bit images are stripped), and widens it itself.
void compositeOnCustomBackground(png_structp png, const DecodePlan& p) {
    png_color_16 colour;
    colour.index = 0;
    colour.red = p.background.red;
    colour.green = p.background.green;
    colour.blue = p.background.blue;
    colour.gray = colour.red;
    const bool plain_gray = p.background.red == p.background.green && p.background.green == p.background.blue;
    if (!p.is_colour && plain_gray) {
        if (p.bit_depth == 16) {
            colour.red = colour.green = colour.blue = colour.gray = widen16(p.background.red);
        }
        png_set_background(png, &colour, PNG_BACKGROUND_GAMMA_SCREEN, 1, 1.0);
        return;
    }
    if (!p.is_colour) {
        png_set_gray_to_rgb(png);
        if (p.has_trns) {
            png_set_tRNS_to_alpha(png);
        }
    }
    png_set_background(png, &colour, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
}

// How transparency is flattened when no alpha channel is asked for.
void chooseFlattening(DecodeState* s, DecodePlan* p) {
    takeFileBackground(s, p);
    if (p->has_alpha || p->has_trns) {
        if (p->file_background && (p->bit_depth == 16 || p->is_colour || p->has_alpha)) {
            // libpng composites a palette image into its palette; the
            // bitmap is RGB, so the palette is expanded first.
            if (p->color_type == PNG_COLOR_TYPE_PALETTE) {
                png_set_palette_to_rgb(s->png);
            }
            png_set_background(s->png, p->file_colour, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        } else if (!p->is_colour && p->bit_depth <= 8 && p->has_trns && (p->file_background || p->custom_background)) {
            // The gray ramp carries the transparency: its transparent
            // entry is painted with the background when the palette is
            // written.
            int trans_count = 0;
            png_color_16p trans_colour = nullptr;
            if (png_get_tRNS(s->png, s->info, nullptr, &trans_count, &trans_colour) && trans_count >= 1 &&
                trans_colour != nullptr) {
                p->transparent_gray = trans_colour->gray;
            }
        } else if (p->custom_background) {
            compositeOnCustomBackground(s->png, *p);
        }
    }
    if (p->has_alpha && !p->file_background && !p->custom_background) {
        png_set_strip_alpha(s->png);
    }
}

// The file gamma, recorded when the file gives one, and the correction.
void chooseGamma(DecodeState* s, DecodePlan* p) {
    PngDibRecord* const r = s->record;
    p->file_gamma = kDefaultFileGamma;
    int srgb_intent = 0;
    double file_gamma = kDefaultFileGamma;
    if (png_get_sRGB(s->png, s->info, &srgb_intent)) {
        r->file_gamma = p->file_gamma;
        r->file_gamma_valid = 1;
    } else if (png_get_gAMA(s->png, s->info, &file_gamma)) {
        p->file_gamma = file_gamma;
        r->file_gamma = file_gamma;
        r->file_gamma_valid = 1;
    }
    if (!r->gamma_correct) {
        return;
    }
    if (!p->is_colour && p->bit_depth <= 8 && !p->has_alpha && !p->alpha32) {
        p->palette_gamma = true;
    } else {
        png_set_gamma(s->png, r->screen_gamma, p->file_gamma);
    }
    if (p->file_background) {
        PngDibColor& b = p->background;
        pngdib_gamma_adjust(r->screen_gamma, p->file_gamma, &b.red, &b.green, &b.blue);
    }
}

// The libpng transformations: 32 bits with alpha, or transparency flattened
// onto a background; 16-bit samples stripped; the gamma.
void chooseTransformations(DecodeState* s, DecodePlan* p) {
    if (p->alpha32) {
        if (!p->is_colour) {
            png_set_gray_to_rgb(s->png);
        }
        if (p->color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(s->png);
        }
        if (p->has_trns) {
            png_set_tRNS_to_alpha(s->png);
        }
    } else {
        chooseFlattening(s, p);
    }
    if (p->bit_depth == 16) {
        png_set_strip_16(s->png);
    }
    chooseGamma(s, p);
}

// The bitmap's format from the rows libpng will write.
int32_t chooseOutputFormat(DecodeState* s, const DecodePlan& p, BitmapLayout* b) {
    b->out_type = png_get_color_type(s->png, s->info);
    const int out_depth = png_get_bit_depth(s->png, s->info);
    switch (b->out_type) {
        case PNG_COLOR_TYPE_GRAY:
            if (out_depth > 8 || p.alpha32) {
                return pngdib_error_png;
            }
            b->bit_count = static_cast<uint32_t>(out_depth);
            // One ramp entry per gray level of the rows as libpng writes them;
            // widening 2-bit rows to 4 bits keeps the values 0 to 3.
            b->entries = 1u << out_depth;
            break;
        case PNG_COLOR_TYPE_RGB:
            if (out_depth != 8 || p.alpha32) {
                return pngdib_error_png;
            }
            b->bit_count = 24;
            png_set_bgr(s->png);
            break;
        case PNG_COLOR_TYPE_PALETTE: {
            int count = 0;
            if (out_depth > 8 || p.alpha32 || !png_get_PLTE(s->png, s->info, &b->plte, &count) || b->plte == nullptr ||
                count <= 0) {
                return pngdib_error_png;
            }
            b->bit_count = static_cast<uint32_t>(out_depth);
            b->entries =
                static_cast<uint32_t>(count) < (1u << out_depth) ? static_cast<uint32_t>(count) : 1u << out_depth;
            break;
        }
        case PNG_COLOR_TYPE_RGB_ALPHA:
            if (out_depth != 8 || !p.alpha32) {
                return pngdib_error_png;
            }
            b->bit_count = 32;
            png_set_bgr(s->png);
            break;
        default:
            return pngdib_error_png;
    }
    // Bitmaps have no 2-bit format.
    b->widen_2bit = b->bit_count == 2;
    if (b->widen_2bit) {
        b->bit_count = 4;
    }
    return pngdib_ok;
}

// The pHYs chunk's resolution, for the caller and, in metres, the header.
void readResolution(DecodeState* s, BitmapLayout* b) {
    PngDibRecord* const r = s->record;
    if (!png_get_valid(s->png, s->info, PNG_INFO_pHYs)) {
        return;
    }
    int unit = 0;
    png_get_pHYs(s->png, s->info, &b->res_x, &b->res_y, &unit);
    if (b->res_x != 0 && b->res_y != 0) {
        r->res_x = b->res_x;
        r->res_y = b->res_y;
        r->res_unit = unit;
        r->res_valid = 1;
    }
    b->metre_resolution = unit == PNG_RESOLUTION_METER;
}

// The bitmap's sizes, each checked in 32 bits before use, and its block.
int32_t allocateBitmap(DecodeState* s, const DecodePlan& p, BitmapLayout* b) {
    PngDibRecord* const r = s->record;
    if (p.width == 0 || p.height == 0 || p.width > INT32_MAX || p.height > INT32_MAX) {
        return pngdib_error_png;
    }
    const uint64_t stride64 = (static_cast<uint64_t>(b->bit_count) * p.width + 31) / 32 * 4;
    if (stride64 > UINT32_MAX / p.height) {
        return pngdib_error_memory;
    }
    b->stride = static_cast<uint32_t>(stride64);
    // libpng writes rowbytes into each row; never more than the row holds.
    if (png_get_rowbytes(s->png, s->info) > b->stride) {
        return pngdib_error_png;
    }
    b->bits_size = b->stride * p.height;
    b->bits_offset = kHeaderSize + (p.alpha32 ? kMasksSize : 0) + 4 * b->entries;
    if (b->bits_size > UINT32_MAX - b->bits_offset) {
        return pngdib_error_memory;
    }
    b->dib_size = b->bits_offset + b->bits_size;
    if (p.height > SIZE_MAX / sizeof(png_bytep)) {
        return pngdib_error_memory;
    }
    s->block =
        static_cast<uint8_t*>(r->alloc_fn != nullptr ? r->alloc_fn(r->user_data, b->dib_size) : calloc(1, b->dib_size));
    if (s->block == nullptr) {
        return pngdib_error_memory;
    }
    s->rows = static_cast<png_bytep*>(malloc(p.height * sizeof(png_bytep)));
    if (s->rows == nullptr) {
        return pngdib_error_memory;
    }
    r->dib = s->block;
    r->dib_size = b->dib_size;
    r->palette_offset = kHeaderSize;
    r->bits_offset = b->bits_offset;
    r->bits_size = b->bits_size;
    r->palette = s->block + kHeaderSize;
    r->palette_entries = static_cast<int32_t>(b->entries);
    r->bits = s->block + b->bits_offset;
    return pngdib_ok;
}

// Applies the transformations and lays out the bitmap in a new block.
int32_t layOutBitmap(DecodeState* s, const DecodePlan& p, BitmapLayout* b) {
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    const int32_t code = chooseOutputFormat(s, p, b);
    if (code != pngdib_ok) {
        return code;
    }
    readResolution(s, b);
    return allocateBitmap(s, p, b);
}

// The palette (a gray ramp, or the PLTE entries) and, for 32 bits, the masks.
void writePalette(uint8_t* block, const DecodeState* s, const DecodePlan& p, const BitmapLayout& b) {
    uint8_t* const palette = block + kHeaderSize;
    if (b.out_type == PNG_COLOR_TYPE_GRAY) {
        for (uint32_t i = 0; i < b.entries; ++i) {
            uint8_t red = static_cast<uint8_t>(i * 255 / (b.entries - 1));
            uint8_t green = red;
            uint8_t blue = red;
            if (p.palette_gamma) {
                pngdib_gamma_adjust(s->record->screen_gamma, p.file_gamma, &red, &green, &blue);
            }
            palette[4 * i] = blue;
            palette[4 * i + 1] = green;
            palette[4 * i + 2] = red;
        }
        if (p.transparent_gray >= 0 && static_cast<uint32_t>(p.transparent_gray) < b.entries) {
            uint8_t* const entry = palette + 4 * p.transparent_gray;
            entry[0] = p.background.blue;
            entry[1] = p.background.green;
            entry[2] = p.background.red;
        }
    } else if (b.out_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i < b.entries; ++i) {
            palette[4 * i] = b.plte[i].blue;
            palette[4 * i + 1] = b.plte[i].green;
            palette[4 * i + 2] = b.plte[i].red;
        }
    }
    if (p.alpha32) {
        const uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};  // red, green, blue
        memcpy(block + kHeaderSize, masks, sizeof masks);
    }
}

// Reads the rows bottom-up (the top image row is stored last), widening
// 2-bit rows to 4 bits, and the end of the file.
int32_t readRows(DecodeState* s, const DecodePlan& p, const BitmapLayout& b) {
    uint8_t* const bits = s->block + b.bits_offset;
    for (uint32_t i = 0; i < p.height; ++i) {
        s->rows[i] = bits + static_cast<size_t>(p.height - 1 - i) * b.stride;
    }
    png_read_image(s->png, s->rows);
    if (b.widen_2bit) {
        s->scratch = static_cast<uint8_t*>(malloc((static_cast<size_t>(p.width) + 3) / 4));
        if (s->scratch == nullptr) {
            return pngdib_error_memory;
        }
        for (uint32_t i = 0; i < p.height; ++i) {
            widenRow2To4(s->rows[i], s->scratch, p.width);
        }
    }
    free(s->rows);
    s->rows = nullptr;
    png_read_end(s->png, nullptr);
    return pngdib_ok;
}

void writeHeader(uint8_t* block, const DecodePlan& p, const BitmapLayout& b) {
    BitmapInfoHeader header;
    memcpy(&header, block, sizeof header);  // the resolution fields stay as they are without pHYs in metres
    header.biSize = kHeaderSize;
    header.biWidth = p.width;
    header.biHeight = p.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(b.bit_count);
    header.biCompression = p.alpha32 ? 3u : 0u;
    header.biSizeImage = b.bits_size;
    if (b.metre_resolution) {
        header.biXPelsPerMeter = b.res_x;
        header.biYPelsPerMeter = b.res_y;
    }
    header.biClrUsed = b.entries;
    header.biClrImportant = 0;
    memcpy(block, &header, sizeof header);
}

// Steps of the decode from the creation of libpng's structures to the
// finished bitmap. Returns the result code; a libpng error leaves it by
// longjmp instead.
int32_t decodeSteps(DecodeState* s) {
    DecodePlan plan = {};
    BitmapLayout layout = {};
    if (s->record->use_custom_background) {
        plan.background = s->record->background;
    }
    int32_t code = startRead(s);
    if (code != pngdib_ok) {
        return code;
    }
    readHeader(s, &plan);
    chooseTransformations(s, &plan);
    code = layOutBitmap(s, plan, &layout);
    if (code != pngdib_ok) {
        return code;
    }
    writePalette(s->block, s, plan, layout);
    code = readRows(s, plan, layout);
    if (code != pngdib_ok) {
        return code;
    }
    writeHeader(s->block, plan, layout);
    if (plan.file_background || plan.custom_background) {
        s->record->background = plan.background;
        s->record->background_valid = 1;
    }
    return pngdib_ok;
}

// The only frame that calls setjmp: it modifies no local of its own, so
// nothing in it is indeterminate after the jump.
int32_t runDecode(DecodeState* s) {
    if (setjmp(s->error.return_point) != 0) {
        // An error raised while the read structure was being made counts as
        // a failure to create it.
        return s->png == nullptr ? pngdib_error_memory : pngdib_error_libpng;
    }
    return decodeSteps(s);
}

}  // namespace

int32_t pngdib_decode(PngDibRecord* record) {
    if (record == nullptr) {
        return pngdib_error_unknown;
    }
    if (record->message != nullptr) {
        record->message[0] = '\0';
    }

    DecodeState state;
    memset(&state, 0, sizeof state);
    state.record = record;
    state.error.message = record->message;

    const int32_t code = runDecode(&state);

    if (state.png != nullptr) {
        png_destroy_read_struct(&state.png, &state.info, nullptr);
    }
    if (state.file != nullptr) {
        fclose(state.file);
    }
    free(state.rows);
    free(state.scratch);
    if (code != pngdib_ok) {
        if (state.block != nullptr) {
            record->dib = nullptr;
            record->palette = nullptr;
            record->bits = nullptr;
            if (record->free_fn != nullptr) {
                record->free_fn(record->user_data, state.block);
            } else {
                free(state.block);
            }
        }
        if (record->message != nullptr && record->message[0] == '\0') {
            pngdib_error_text(code, record->message);
        }
    }
    return code;
}

int32_t pngdib_destroy(PngDibRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    free(record->message);
    if (record->type == pngdib_record_type) {
        free(record->input_file_name);
    }
    free(record);
    return 1;
}

void pngdib_error_text(int32_t code, char* buffer) {
    if (buffer == nullptr || code < 1 || code > 9) {
        return;
    }
    setMessage(buffer, kStatusTexts[code - 1]);
}

void pngdib_gamma_adjust(double screen_gamma, double file_gamma, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const double combined = screen_gamma * file_gamma;
    // A product that is not positive (or not a number) has no meaningful
    // correction; the bytes stay as they are.
    if (!(combined > 0.0) || fabs(combined - 1.0) <= 0.05) {
        return;
    }
    const double exponent = screen_gamma > 1e-6 ? 1.0 / combined : 1.0;
    uint8_t* const channels[3] = {red, green, blue};
    for (uint8_t* channel : channels) {
        const double corrected = 255.0 * pow(*channel / 255.0, exponent) + 0.5;
        *channel = corrected >= 255.0 ? 255 : static_cast<uint8_t>(corrected);
    }
}

void pngdib_on_error(png_struct_def* png, const char* text) {
    PngDibErrorTarget* const target = static_cast<PngDibErrorTarget*>(png_get_error_ptr(png));
    if (target->message != nullptr) {
        snprintf(target->message, pngdib_message_limit, "[libpng] %s", text != nullptr ? text : "");
    }
    longjmp(target->return_point, 1);
}

void pngdib_on_warning(png_struct_def*, const char*) {}

void pngdib_read_memory(png_struct_def* png, unsigned char* out, size_t length) {
    PngDibRecord* const r = static_cast<PngDibRecord*>(png_get_io_ptr(png));
    size_t available = 0;
    if (r->input_buffer != nullptr && r->input_size > 0 && r->input_pos >= 0 && r->input_pos <= r->input_size) {
        available = static_cast<size_t>(r->input_size - r->input_pos);
    }
    if (length > available) {
        png_error(png, "read error: unexpected end of file");
    }
    if (length == 0) {
        return;
    }
    memcpy(out, r->input_buffer + r->input_pos, length);
    r->input_pos += static_cast<int32_t>(length);
}
