/*
 * Turns decoded preview textures into one labelled RGBA picture and writes it as a PNG.
 * previewTiles parses a palette-texture bundle into tiles. renderContactSheet sizes a grid with
 * layOut and fills it with the background. For each tile, drawTile draws the frame, the texels
 * composited over a checkerboard and any grey reason, and then the title and caption are written
 * clipped to the label band. placeOf alone derives positions from layOut, so renderContactSheet
 * and contactSheetPlace agree for the same tiles. Text passes through decodeUtf8, fitText or
 * wrapText, then drawText onto a Canvas whose clip rectangle bounds every blended pixel; if the
 * embedded font fails to load, only the text is dropped.
 */
#include "contact_sheet.h"

#include <png.h>
#include <stb_truetype.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>

// DejaVu Sans, compiled in (cmake/embed_file.cmake): a Windows machine has no
// DejaVu, and the sheet must draw Western and Cyrillic names anywhere.
extern const unsigned char DejaVuSans[];
extern const unsigned long DejaVuSansSize;

// These colours have external linkage and are declared in the header, unlike the colours in the
// anonymous namespace below.
const uint8_t SheetCheckerLight[3] = {255, 255, 255};
const uint8_t SheetCheckerDark[3] = {204, 204, 204};
const uint8_t SheetFrameColour[3] = {96, 96, 96};

namespace {

const uint8_t Background[3] = {240, 240, 240};
const uint8_t TitleInk[3] = {20, 20, 20};
const uint8_t CaptionInk[3] = {90, 90, 90};
const uint8_t ReasonInk[3] = {255, 193, 7};
const uint8_t DetailInk[3] = {230, 230, 230};

// All values are pixels: the *Pixels values are font heights given to stbtt_ScaleForPixelHeight,
// and the *Line values are the step from one line's top to the next.
enum : uint32_t {
    Gap = 12,  // around the sheet and between cells
    MinCellWidth = 220,
    TargetSheetWidth = 2200,
    MaxColumns = 8,
    TitlePixels = 15,
    CaptionPixels = 12,
    TitleLine = 19,
    CaptionLine = 16,
    // LabelHeight is 38: placeOf gives the label 37 rows, and the last row holds the tile's top
    // frame line.
    LabelHeight = TitleLine + CaptionLine + 3,  // and the frame below it
    ReasonPixels = 14,
    DetailPixels = 11,
    ReasonLine = 18,
    DetailLine = 14,
    ReasonPadding = 6,
    // Larger sheets are not drawn: 256 MiB of pixels.
    MaxSheetPixels = 1u << 26,
};

// A read past the end gives 0 instead of failing, so a payload too short for its header yields
// count 0 and no tiles.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size())
        return 0;
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint32_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 2 > bytes.size())
        return 0;
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
}

// UTF-8 to code points; a byte that starts no well-formed character becomes
// U+FFFD, so a broken name still shows where it breaks.
std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes 80 to BF, get length 0 and
        // so become U+FFFD.
        uint32_t length = b < 0x80                ? 1
                          : b >= 0xC2 && b < 0xE0 ? 2
                          : b >= 0xE0 && b < 0xF0 ? 3
                          : b >= 0xF0 && b < 0xF5 ? 4
                                                  : 0;
        uint32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool ok = length != 0 && i + length <= n;
        for (uint32_t k = 1; ok && k < length; ++k) {
            const uint8_t c = static_cast<uint8_t>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        // Rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and becomes U+FFFD;
        // surrogates and values above U+10FFFF are rejected too.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        ok = ok && (length == 1 || cp >= least) && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out += ok ? static_cast<char32_t>(cp) : U'\uFFFD';
        // A bad sequence advances one byte, so its continuation bytes are judged again and each
        // adds a U+FFFD: a truncated E2 82 at the end gives two.
        i += ok ? length : 1;
    }
    return out;
}

// Holds the image by reference; the clip is half-open, x in [clipX0, clipX1) and y in [clipY0,
// clipY1).
struct Canvas {
    SheetImage& image;
    // Drawing is clipped to this rectangle.
    uint32_t clipX0, clipY0, clipX1, clipY1;

    // Blends only RGB, with rounding, and leaves alpha as it was; ink 255 over 0 at coverage 128
    // gives (32640 + 127) / 255 = 128. Signed coordinates let glyph boxes starting left of or
    // above zero be clipped instead of wrapping around.
    void blend(int64_t x, int64_t y, const uint8_t* ink, uint32_t coverage) {
        if (x < clipX0 || y < clipY0 || x >= clipX1 || y >= clipY1 || coverage == 0)
            return;
        uint8_t* px = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
        for (int c = 0; c < 3; ++c)
            px[c] = uint8_t((ink[c] * coverage + px[c] * (255 - coverage) + 127) / 255);
    }
    // Opaque, and drawn through blend, so fills obey the clip as well.
    void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, const uint8_t* colour) {
        for (uint32_t y = y0; y < y0 + h; ++y) {
            for (uint32_t x = x0; x < x0 + w; ++x)
                blend(x, y, colour, 255);
        }
    }
};

struct Font {
    stbtt_fontinfo info;
    bool ok;
};

// ok is false when the embedded data has no font at index 0 or stb_truetype rejects it; callers
// then skip all text.
Font loadFont() {
    Font font{};
    const int offset = stbtt_GetFontOffsetForIndex(DejaVuSans, 0);
    font.ok = offset >= 0 && stbtt_InitFont(&font.info, DejaVuSans, offset) != 0;
    return font;
}

// Width in pixels of `text` at `pixels` high, with kerning.
float textWidth(const Font& font, float pixels, const std::u32string& text) {
    const float scale = stbtt_ScaleForPixelHeight(&font.info, pixels);
    float width = 0;
    int previous = 0;
    for (char32_t c : text) {
        const int glyph = stbtt_FindGlyphIndex(&font.info, int(c));
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font.info, glyph, &advance, &bearing);
        // Kerning applies between pairs, so the first character adds none.
        if (previous)
            width += scale * float(stbtt_GetGlyphKernAdvance(&font.info, previous, glyph));
        width += scale * float(advance);
        previous = glyph;
    }
    return width;
}

// `text` shortened with an ellipsis until it fits `maxWidth`.
std::u32string fitText(const Font& font, float pixels, std::u32string text, float maxWidth) {
    // The whole text is tried first so that text which fits gets no ellipsis. Otherwise characters
    // are dropped from the end until the rest plus U+2026 fits; if nothing fits, the lone ellipsis
    // is returned even when wider than maxWidth.
    if (textWidth(font, pixels, text) <= maxWidth)
        return text;
    while (!text.empty() && textWidth(font, pixels, text + U"\u2026") > maxWidth)
        text.pop_back();
    return text + U"\u2026";
}

// Writes `text` with its top at `top`, anti-aliased, clipped to the canvas's
// clip rectangle. A character the font lacks shows as the font's missing-glyph box.
void drawText(Canvas& canvas, const Font& font, float pixels, const uint8_t* ink, uint32_t left, uint32_t top,
              const std::u32string& text) {
    const float scale = stbtt_ScaleForPixelHeight(&font.info, pixels);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &lineGap);
    // The baseline sits the rounded scaled ascent below `top`, so `top` is where the tallest
    // glyphs begin.
    const int baseline = int(top) + int(scale * float(ascent) + 0.5f);
    float pen = float(left);
    int previous = 0;
    std::vector<uint8_t> coverage;
    for (char32_t c : text) {
        const int glyph = stbtt_FindGlyphIndex(&font.info, int(c));
        if (previous)
            pen += scale * float(stbtt_GetGlyphKernAdvance(&font.info, previous, glyph));
        previous = glyph;
        // The pen's fraction becomes a subpixel shift, so glyphs keep their kerned spacing instead
        // of snapping to whole pixels.
        const int penX = int(pen);
        const float shift = pen - float(penX);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&font.info, glyph, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // Boxes wider or taller than four times the pixel height are not rasterised, but the pen
        // still advances past them.
        if (w > 0 && h > 0 && w <= 4 * int(pixels) && h <= 4 * int(pixels)) {
            coverage.assign(size_t(w) * size_t(h), 0);
            stbtt_MakeGlyphBitmapSubpixel(&font.info, coverage.data(), w, h, w, scale, scale, shift, 0, glyph);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    canvas.blend(penX + x0 + x, baseline + y0 + y, ink, coverage[size_t(y) * size_t(w) + size_t(x)]);
            }
        }
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font.info, glyph, &advance, &bearing);
        pen += scale * float(advance);
    }
}

// Words of `text` set in lines no wider than `maxWidth`; a word wider than
// a line is cut with an ellipsis.
std::vector<std::u32string> wrapText(const Font& font, float pixels, const std::u32string& text, float maxWidth) {
    std::vector<std::u32string> lines;
    std::u32string line;
    size_t at = 0;
    // Words are split on U+0020 only; runs of spaces give empty words, which are skipped, and
    // empty or all-space text gives no lines.
    while (at < text.size()) {
        size_t end = text.find(U' ', at);
        if (end == std::u32string::npos)
            end = text.size();
        const std::u32string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        const std::u32string joined = line.empty() ? word : line + U" " + word;
        if (textWidth(font, pixels, joined) <= maxWidth) {
            line = joined;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        // A word that does not fit starts a new line, cut by fitText when it alone is wider than a
        // line.
        line = fitText(font, pixels, word, maxWidth);
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

struct Layout {
    uint32_t cellWidth, cellHeight, columns, rows, width, height;
};

// Every cell takes the largest tile plus its frame, and is at least MinCellWidth wide. For twenty
// 256 x 256 tiles the cell is 258 x 257 and fit = 2200 / 270 = 8, giving 8 columns and 3 rows. The
// sheet is then 12 + 8 * 270 = 2172 wide and 12 + 3 * (38 + 257 + 12) = 933 high.
Layout layOut(const std::vector<SheetTile>& tiles) {
    // With no tiles these defaults give one empty cell, a 244 x 63 sheet.
    Layout layout{MinCellWidth, 1, 1, 1, 0, 0};
    for (const SheetTile& t : tiles) {
        layout.cellWidth = std::max(layout.cellWidth, t.width + 2);  // and the frame
        layout.cellHeight = std::max(layout.cellHeight, t.height + 1);
    }
    if (!tiles.empty()) {
        // A cell wider than TargetSheetWidth still gets one column.
        const uint32_t fit = std::max<uint32_t>(1, TargetSheetWidth / (layout.cellWidth + Gap));
        layout.columns = std::min<uint32_t>({fit, MaxColumns, uint32_t(tiles.size())});
        layout.rows = (uint32_t(tiles.size()) + layout.columns - 1) / layout.columns;
    }
    layout.width = Gap + layout.columns * (layout.cellWidth + Gap);
    layout.height = Gap + layout.rows * (LabelHeight + layout.cellHeight + Gap);
    return layout;
}

// The tile starts one pixel right of the cell corner for its left frame and LabelHeight down; the
// label is one row shorter, leaving the row above the tile for the top frame.
SheetPlace placeOf(const Layout& layout, size_t index) {
    const uint32_t x0 = Gap + uint32_t(index % layout.columns) * (layout.cellWidth + Gap);
    const uint32_t y0 = Gap + uint32_t(index / layout.columns) * (LabelHeight + layout.cellHeight + Gap);
    return SheetPlace{x0 + 1, y0 + LabelHeight, x0, y0, layout.cellWidth, LabelHeight - 1};
}

// The texture over a checkerboard (its transparency as image editors show
// it), a frame one pixel outside it, and the reason on a grey one.
void drawTile(SheetImage& image, const Font& font, const SheetTile& t, const SheetPlace& place) {
    // The first clip is the whole sheet, so the frame lines are not cut by the tile's own
    // rectangle.
    Canvas canvas{image, 0, 0, image.width, image.height};
    canvas.fill(place.tileX - 1, place.tileY - 1, t.width + 2, 1, SheetFrameColour);
    canvas.fill(place.tileX - 1, place.tileY + t.height, t.width + 2, 1, SheetFrameColour);
    canvas.fill(place.tileX - 1, place.tileY, 1, t.height, SheetFrameColour);
    canvas.fill(place.tileX + t.width, place.tileY, 1, t.height, SheetFrameColour);
    // Texels are written straight into the sheet, bypassing the canvas, so renderContactSheet must
    // check each tile's rgba size first. Each texel is blended over the checkerboard by its alpha,
    // and the sheet pixel keeps alpha 255.
    for (uint32_t y = 0; y < t.height; ++y) {
        const uint8_t* texel = &t.rgba[size_t(y) * t.width * 4];
        uint8_t* px = &image.rgba[(size_t(place.tileY + y) * image.width + place.tileX) * 4];
        for (uint32_t x = 0; x < t.width; ++x, texel += 4, px += 4) {
            const bool dark = ((x / SheetCheckerCell) + (y / SheetCheckerCell)) % 2 != 0;
            const uint8_t* ground = dark ? SheetCheckerDark : SheetCheckerLight;
            const uint32_t alpha = texel[3];
            for (int c = 0; c < 3; ++c)
                px[c] = uint8_t((texel[c] * alpha + ground[c] * (255 - alpha) + 127) / 255);
        }
    }
    if (t.greyReason.empty() || !font.ok)
        return;
    // From here on, text is clipped to the texels, so it never covers the frame or the label.
    canvas.clipX0 = place.tileX;
    canvas.clipY0 = place.tileY;
    canvas.clipX1 = place.tileX + t.width;
    canvas.clipY1 = place.tileY + t.height;
    // Text is inset ReasonPadding on each side; a tile 12 pixels wide or less gets room 1, so
    // every word becomes a lone ellipsis.
    const float room = float(t.width > 2 * ReasonPadding ? t.width - 2 * ReasonPadding : 1);
    uint32_t top = place.tileY + ReasonPadding;
    // Reason lines are not limited by the tile's height; clipping cuts any that overflow.
    for (const std::u32string& line : wrapText(font, ReasonPixels, decodeUtf8(t.greyReason), room)) {
        drawText(canvas, font, ReasonPixels, ReasonInk, place.tileX + ReasonPadding, top, line);
        top += ReasonLine;
    }
    top += 2;
    std::vector<std::u32string> lines = wrapText(font, DetailPixels, decodeUtf8(t.greyDetail), room);
    const uint32_t bottom = place.tileY + t.height;
    // For a tile 64 high with one reason line, detail lines start at 26 and 40; a line at 54 would
    // end at 68 > 64, so it is not drawn. Because more lines remain, the line at 40 is shown with
    // " …" appended and refitted.
    for (size_t i = 0; i < lines.size() && top + DetailLine <= bottom; ++i) {
        const bool last = i + 1 < lines.size() && top + 2 * DetailLine > bottom;
        const std::u32string shown = last ? fitText(font, DetailPixels, lines[i] + U" \u2026", room) : lines[i];
        drawText(canvas, font, DetailPixels, DetailInk, place.tileX + ReasonPadding, top, shown);
        top += DetailLine;
    }
}

// Decodes the big-endian UTF-16 of the font's platform-3 name strings into UTF-8; a trailing odd
// byte is ignored.
std::string utf16BeToUtf8(const char* bytes, int length) {
    std::string out;
    for (int i = 0; i + 1 < length; i += 2) {
        uint32_t c = uint32_t(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired surrogate falls through to U+FFFD below.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
            const uint32_t low = uint32_t(uint8_t(bytes[i + 2])) << 8 | uint8_t(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// This is libpng's write callback; a failed write raises png_error, which longjmps back to the
// setjmp in writePng.
void writeToStream(png_structp png, png_bytep data, png_size_t length) {
    std::ostream* out = static_cast<std::ostream*>(png_get_io_ptr(png));
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!*out)
        png_error(png, "write failed");
}

void flushStream(png_structp png) {
    static_cast<std::ostream*>(png_get_io_ptr(png))->flush();
}

// The sheet as an RGBA PNG, in one pass. libpng reports errors by longjmp
// back here: nothing in this frame has a destructor or changes after setjmp.
bool writePng(std::ostream& out, const SheetImage& sheet) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // A missing info struct and every later libpng error both end in this branch, which frees what
    // was created.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, writeToStream, flushStream);
    png_set_IHDR(png, info, sheet.width, sheet.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows come straight from the sheet buffer, four bytes a pixel, matching the RGB_ALPHA type
    // set above.
    for (uint32_t y = 0; y < sheet.height; ++y)
        png_write_row(png, &sheet.rgba[size_t(y) * sheet.width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The payload holds a count at byte 0 and the value 8 at byte 4, then count 12-byte entries from
// byte 8: a texture's offset, size and name offset. A wrong header, a count of 0 or over 4096, or
// a table running past the payload gives no tiles.
std::vector<SheetTile> previewTiles(const std::vector<uint8_t>& payload) {
    std::vector<SheetTile> tiles;
    const uint32_t count = le32(payload, 0);
    if (le32(payload, 4) != 8 || count == 0 || count > 4096 || 8 + uint64_t(count) * 12 > payload.size())
        return tiles;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = le32(payload, 8 + 12 * i);
        const uint32_t size = le32(payload, 12 + 12 * i);
        const uint32_t nameOffset = le32(payload, 16 + 12 * i);
        // Such a texture is skipped while the rest are read. Its 1040 bytes are a 16-byte head and
        // a 1024-byte palette: a pixel byte indexes 256 entries of four bytes.
        if (uint64_t(offset) + size > payload.size() || size < 1040)
            continue;
        SheetTile tile;
        tile.width = le16(payload, offset + 8);
        tile.height = le16(payload, offset + 10);
        // Width and height are 16-bit at offsets 8 and 10 of the texture, and their product, one
        // index byte a pixel, must fit after byte 1040; it is checked in 64 bits.
        if (uint64_t(tile.width) * tile.height > size - 1040)
            continue;
        // A name is at most 32 bytes and ends early at a NUL or the payload's end; an offset
        // outside the payload leaves the title empty.
        if (nameOffset < payload.size()) {
            const char* name = reinterpret_cast<const char*>(payload.data() + nameOffset);
            tile.title = std::string(name, strnlen(name, std::min<size_t>(32, payload.size() - nameOffset)));
        }
        const uint8_t* palette = payload.data() + offset + 16;
        const uint8_t* pixels = payload.data() + offset + 1040;
        tile.rgba.resize(size_t(tile.width) * tile.height * 4);
        for (size_t p = 0; p < size_t(tile.width) * tile.height; ++p)
            memcpy(&tile.rgba[p * 4], palette + 4 * pixels[p], 4);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

// Recomputes the whole layout on each call, so the cost grows with the tile count.
SheetPlace contactSheetPlace(const std::vector<SheetTile>& tiles, size_t index) {
    return placeOf(layOut(tiles), index);
}

bool renderContactSheet(const std::vector<SheetTile>& tiles, SheetImage* image) {
    *image = SheetImage{};
    const Layout layout = layOut(tiles);
    // The size cap is checked in 64 bits before anything is allocated: 1 << 26 pixels of four
    // bytes.
    if (uint64_t(layout.width) * layout.height > MaxSheetPixels)
        return false;
    // drawTile indexes tile.rgba without bounds checks, so a size mismatch refuses the whole
    // sheet.
    for (const SheetTile& t : tiles) {
        if (t.rgba.size() != size_t(t.width) * t.height * 4)
            return false;
    }
    SheetImage sheet;
    sheet.width = layout.width;
    sheet.height = layout.height;
    try {
        sheet.rgba.resize(size_t(sheet.width) * sheet.height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The background is opaque, and drawing later changes only RGB, so every pixel of the sheet
    // stays opaque.
    for (size_t p = 0; p < size_t(sheet.width) * sheet.height; ++p) {
        memcpy(&sheet.rgba[p * 4], Background, 3);
        sheet.rgba[p * 4 + 3] = 255;
    }
    const Font font = loadFont();
    for (size_t i = 0; i < tiles.size(); ++i) {
        const SheetPlace place = placeOf(layout, i);
        drawTile(sheet, font, tiles[i], place);
        // Without the font, tiles and frames are still drawn but labels are skipped.
        if (!font.ok)
            continue;
        // Title and caption are clipped to the label band, so long text never spills onto the
        // frame or a neighbouring cell.
        Canvas label{sheet, place.labelX, place.labelY, place.labelX + place.labelWidth,
                     place.labelY + place.labelHeight};
        const float room = float(place.labelWidth);
        drawText(label, font, TitlePixels, TitleInk, place.labelX, place.labelY,
                 fitText(font, TitlePixels, decodeUtf8(tiles[i].title), room));
        drawText(label, font, CaptionPixels, CaptionInk, place.labelX, place.labelY + TitleLine,
                 fitText(font, CaptionPixels, decodeUtf8(tiles[i].caption), room));
    }
    *image = std::move(sheet);
    return true;
}

bool writeContactSheet(const std::vector<SheetTile>& tiles, const std::string& path) {
    SheetImage sheet;
    if (!renderContactSheet(tiles, &sheet))
        return false;
    // The path is read as UTF-8, so non-ASCII folder names reach the file system intact.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const bool encoded = writePng(out, sheet);
    // Closing before the state check means a failed final flush counts as a failed write.
    out.close();
    return encoded && bool(out);
}

std::string contactSheetFontNotice() {
    const Font font = loadFont();
    // Empty when the font cannot be loaded; each name string found ends with a newline.
    if (!font.ok)
        return std::string();
    std::string notice;
    // Microsoft platform, Unicode BMP, US English: the copyright (0), the
    // licence (13) and where to read it (14).
    for (int id : {0, 13, 14}) {
        int length = 0;
        // Names missing from the font come back null and are skipped.
        const char* text = stbtt_GetFontNameString(&font.info, &length, 3, 1, 0x409, id);
        if (text && length > 0)
            notice += utf16BeToUtf8(text, length) + "\n";
    }
    return notice;
}
