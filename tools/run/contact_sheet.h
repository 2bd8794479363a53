// The preview textures of a served preview file as one labelled picture, for
// people to look at: each texture as the game holds it, over a checkerboard
// where it is transparent, framed, under a label in DejaVu Sans (carried in
// the program), and with the reason written on a texture that stayed grey.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct SheetTile {
    std::string title;    // first label line (UTF-8), e.g. "1  Classic Leather"
    std::string caption;  // second label line (UTF-8), e.g. "folder Classic"
    // Why the texture stayed the module's dark grey: a short reason and a
    // longer explanation, written on the tile. Empty for a texture that
    // shows its picture.
    std::string greyReason;
    std::string greyDetail;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width x height pixels, red, green, blue, alpha
};

// The picture a sheet is drawn into: opaque red, green, blue, alpha pixels.
struct SheetImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Where tile i lies on the sheet (its texels; the frame is one pixel
// outside), and where its label is written.
struct SheetPlace {
    uint32_t tileX, tileY;
    uint32_t labelX, labelY, labelWidth, labelHeight;
};

enum : uint32_t {
    SheetCheckerCell = 8,  // side of a checkerboard square, from each tile's top-left corner
};
extern const uint8_t SheetCheckerLight[3];
extern const uint8_t SheetCheckerDark[3];
extern const uint8_t SheetFrameColour[3];

// Reads the textures of a preview-file payload (a bundle of palette
// textures) into tiles titled with their texture names; empty when the
// payload is not one.
std::vector<SheetTile> previewTiles(const std::vector<uint8_t>& payload);

// Lays the tiles out in rows under their labels. False (and an empty image)
// when the sheet would be unreasonably large.
bool renderContactSheet(const std::vector<SheetTile>& tiles, SheetImage* image);

// Where renderContactSheet puts tile `index` of `tiles`.
SheetPlace contactSheetPlace(const std::vector<SheetTile>& tiles, size_t index);

// renderContactSheet, written as an RGBA PNG. False when the sheet cannot be
// drawn or the file cannot be written.
bool writeContactSheet(const std::vector<SheetTile>& tiles, const std::string& path);

// The embedded font's copyright and licence notices, from its own name table.
std::string contactSheetFontNotice();
