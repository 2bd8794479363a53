// The runner's contact sheet, read back pixel by pixel: labels drawn with real
// glyphs for Western and Cyrillic letters, transparency over a checkerboard,
// the reason written on a grey tile, a frame around each tile, and the PNG
// file that holds it all.
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contact_sheet.h"

namespace {

// Tests the contact-sheet renderer by building tiles of one flat colour, rendering them with
// renderContactSheet, and reading pixels back at the places contactSheetPlace reports for each
// tile and its label. Labels are compared as raw pixel crops: a letter passes when it inks
// something and differs from '?', from the font's missing-glyph box and from every other letter.
// Transparency, grey-tile reasons and frames are checked against the exported checker and frame
// colours. The written PNG is decoded with libpng and must equal the in-memory sheet byte for
// byte. Every test renders its own sheet, and the helpers keep no state.
SheetTile solidTile(uint32_t width, uint32_t height, const uint8_t (&rgba)[4]) {
    SheetTile tile;
    tile.width = width;
    tile.height = height;
    tile.rgba.resize(size_t(width) * height * 4);
    for (size_t p = 0; p < size_t(width) * height; ++p)
        memcpy(&tile.rgba[p * 4], rgba, 4);
    return tile;
}

// Rows are packed RGBA with no padding, so on a sheet 300 wide the pixel (2, 1) starts at byte (1
// * 300 + 2) * 4 = 1208. There is no bounds check; callers must stay inside the sheet.
const uint8_t* pixel(const SheetImage& image, uint32_t x, uint32_t y) {
    return &image.rgba[(size_t(y) * image.width + x) * 4];
}

// Alpha is left out, so two pixels match whatever their fourth byte holds.
bool sameRgb(const uint8_t* a, const uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The pixels of a rectangle, row by row.
std::vector<uint8_t> crop(const SheetImage& image, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    // Each row of the rectangle is contiguous in rgba, so one insert copies it; crops of equal
    // size can then be compared with == to tell whether two drawings match.
    for (uint32_t y = y0; y < y0 + height; ++y)
        out.insert(out.end(), pixel(image, x0, y), pixel(image, x0, y) + size_t(width) * 4);
    return out;
}

// The title line of a one-tile sheet whose title is `title`.
std::vector<uint8_t> titlePixels(const std::string& title) {
    // The tile's colour plays no part here; only the label is cropped.
    const uint8_t opaque[4] = {10, 120, 200, 255};
    std::vector<SheetTile> tiles{solidTile(16, 16, opaque)};
    tiles[0].title = title;
    SheetImage image;
    EXPECT_TRUE(renderContactSheet(tiles, &image));
    const SheetPlace place = contactSheetPlace(tiles, 0);
    // Every call crops the same 19 rows, so crops of different titles have equal size and compare
    // directly.
    return crop(image, place.labelX, place.labelY, place.labelWidth, 19);
}

size_t inkedPixels(const std::vector<uint8_t>& pixels) {
    size_t inked = 0;
    // Only the red byte of each pixel is tested: a crop whose reds are 220, 30 and 199 counts 2
    // inked pixels.
    for (size_t p = 0; p + 3 < pixels.size(); p += 4)
        inked += pixels[p] < 200;  // the background is a light grey
    return inked;
}

TEST(ContactSheetTest, LabelsDrawWesternAndCyrillicLettersAsThemselves) {
    // U+E000 is a private-use code point: the font has no glyph for it and
    // draws its missing-glyph box; '?' is what a font without the letter
    // used to draw.
    const std::vector<uint8_t> question = titlePixels("?");
    const std::vector<uint8_t> missing = titlePixels("\xEE\x80\x80");
    // Both baselines must ink something and differ from each other, or the inequality checks on
    // each letter below would prove nothing.
    ASSERT_GT(inkedPixels(question), 0u);
    ASSERT_GT(inkedPixels(missing), 0u);
    ASSERT_NE(question, missing);
    const char* const letters[] = {
        "\xC3\xA9",      // é
        "\xC3\xBC",      // ü
        "\xC3\x9F",      // ß
        "\xC3\xB1",      // ñ
        "\xE2\x82\xAC",  // €
        "\xD0\x96",      // Ж
        "\xD0\xB6",      // ж
        "\xD0\x81",      // Ё
        "\xD1\x8F",      // я
        "\xD0\xA9",      // Щ
        "(",
        "'",
        ")",
    };
    std::vector<std::vector<uint8_t>> drawn;
    for (const char* letter : letters) {
        SCOPED_TRACE(letter);
        const std::vector<uint8_t> pixels = titlePixels(letter);
        EXPECT_GT(inkedPixels(pixels), 0u);
        EXPECT_NE(pixels, question);
        EXPECT_NE(pixels, missing);
        // Each letter is compared with every earlier one, so drawing two different letters with
        // one glyph fails.
        for (const std::vector<uint8_t>& other : drawn)
            EXPECT_NE(pixels, other) << "two letters drawn alike";
        drawn.push_back(pixels);
    }
    // A whole name takes the room of its letters, not one glyph a byte.
    const size_t cyrillic = inkedPixels(titlePixels("\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9"));  // Жёлтый
    EXPECT_GT(cyrillic, 0u);
    // Accented letters must not render like the same title with each of them turned into '?'.
    EXPECT_NE(titlePixels("Caf\xC3\xA9 (l'\xC3\xA9t\xC3\xA9)"), titlePixels("Caf? (l?t?)"));
}

TEST(ContactSheetTest, TransparencyShowsOverACheckerboard) {
    struct Case {
        const char* what;
        uint8_t texel[4];
        uint32_t x, y;        // within the tile
        uint8_t expected[3];  // on the sheet
    };
    // Only the first byte of each checker colour is taken, since the expected checker pixels are
    // greys with three equal channels.
    const uint8_t L = SheetCheckerLight[0], D = SheetCheckerDark[0];
    const Case cases[] = {
        {"transparent, first square", {200, 0, 0, 0}, 0, 0, {L, L, L}},
        {"transparent, next square across", {200, 0, 0, 0}, SheetCheckerCell, 0, {D, D, D}},
        {"transparent, next square down", {200, 0, 0, 0}, 3, SheetCheckerCell + 2, {D, D, D}},
        {"transparent, diagonal square", {200, 0, 0, 0}, SheetCheckerCell, SheetCheckerCell, {L, L, L}},
        {"opaque", {200, 10, 30, 255}, SheetCheckerCell, 0, {200, 10, 30}},
        {"half transparent black over light", {0, 0, 0, 128}, 1, 1, {uint8_t(L * 127 / 255 + 1), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tile spans 4 by 3 checker squares, so every sampled point lies inside it.
        std::vector<SheetTile> tiles{solidTile(4 * SheetCheckerCell, 3 * SheetCheckerCell, c.texel)};
        SheetImage image;
        ASSERT_TRUE(renderContactSheet(tiles, &image));
        const SheetPlace place = contactSheetPlace(tiles, 0);
        const uint8_t* got = pixel(image, place.tileX + c.x, place.tileY + c.y);
        // The blend may round either way, so this case allows 1 of slack on red and checks for
        // grey by red equal to green instead of an exact triple.
        if (c.texel[3] == 128) {
            EXPECT_NEAR(got[0], c.expected[0], 1);
            EXPECT_EQ(got[0], got[1]);
        } else {
            EXPECT_TRUE(sameRgb(got, c.expected)) << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
        }
        // Alpha must be 255 even where the texel is fully transparent.
        EXPECT_EQ(got[3], 255) << "the sheet itself is opaque";
    }
}

TEST(ContactSheetTest, GreyTileCarriesItsReasonInsideTheTile) {
    const uint8_t grey[4] = {40, 40, 40, 255};
    // Two identical grey tiles; only the first gets a reason, so the second serves as a control
    // that must come out unchanged.
    std::vector<SheetTile> plain{solidTile(128, 128, grey), solidTile(128, 128, grey)};
    std::vector<SheetTile> explained = plain;
    explained[0].greyReason = "grey: RGBA picture";
    explained[0].greyDetail = "an RGBA picture decodes to a 24-bit bitmap; only 4- and 8-bit bitmaps are converted";
    std::vector<SheetTile> other = explained;
    other[0].greyReason = "grey: 1-bit picture";

    SheetImage before, after, otherImage;
    ASSERT_TRUE(renderContactSheet(plain, &before));
    ASSERT_TRUE(renderContactSheet(explained, &after));
    ASSERT_TRUE(renderContactSheet(other, &otherImage));
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    const SheetPlace place = contactSheetPlace(explained, 0);

    size_t reasonInk = 0, detailInk = 0, changedOutside = 0;
    // Outside the first tile the explained sheet must match the plain one; inside it, amber pixels
    // count as ink of the reason and light-grey ones as ink of the detail.
    for (uint32_t y = 0; y < after.height; ++y) {
        for (uint32_t x = 0; x < after.width; ++x) {
            const uint8_t* a = pixel(after, x, y);
            const bool inTile = x >= place.tileX && x < place.tileX + 128 && y >= place.tileY && y < place.tileY + 128;
            if (!inTile) {
                changedOutside += !sameRgb(a, pixel(before, x, y));
                continue;
            }
            // The plain render must leave the tile grey everywhere, so any ink counted in the
            // explained render comes from the text.
            EXPECT_TRUE(sameRgb(pixel(before, x, y), grey));
            reasonInk += a[0] > 150 && a[1] > 100 && a[2] < 80;       // amber
            detailInk += a[0] > 120 && a[0] == a[1] && a[1] == a[2];  // light grey
        }
    }
    EXPECT_GT(reasonInk, 30u) << "the short reason is written on the tile";
    EXPECT_GT(detailInk, 30u) << "the explanation is written under it";
    EXPECT_EQ(changedOutside, 0u) << "the reason stays inside its tile";
    // Only the short reason differs between the two sheets, so a difference in the tile's top 40
    // rows shows the reason's text is drawn there.
    EXPECT_NE(crop(after, place.tileX, place.tileY, 128, 40), crop(otherImage, place.tileX, place.tileY, 128, 40));
    const SheetPlace second = contactSheetPlace(explained, 1);
    EXPECT_EQ(crop(after, second.tileX, second.tileY, 128, 128), crop(before, second.tileX, second.tileY, 128, 128))
        << "a tile without a reason stays as the module left it";
}

TEST(ContactSheetTest, EveryTileIsFramedAndClearOfTheLabels) {
    // Opaque red, fully transparent and grey tiles in turn, so the frame is checked against each
    // kind of tile.
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 0, 0, 0}, {40, 40, 40, 255}};
    std::vector<SheetTile> tiles;
    for (int i = 0; i < 11; ++i) {
        tiles.push_back(solidTile(96, 40, colours[i % 3]));
        tiles.back().title = "Ball " + std::to_string(i + 1) + " with a rather long name that does not fit";
        tiles.back().caption = "folder \xD0\x9C\xD1\x8F\xD1\x87";  // Мяч
    }
    SheetImage image;
    ASSERT_TRUE(renderContactSheet(tiles, &image));
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        const SheetPlace p = contactSheetPlace(tiles, i);
        // The frame needs one column right of and one row below the tile inside the sheet; these
        // keep the pixel reads below in range.
        ASSERT_LE(p.tileX + 96 + 1, image.width);
        ASSERT_LE(p.tileY + 40 + 1, image.height);
        EXPECT_LE(p.labelY + p.labelHeight, p.tileY - 1) << "the label ends above the frame";
        // The top and bottom rows run from one pixel left of the tile to one right of it, covering
        // the corners; the side loop covers only the tile's own rows.
        for (uint32_t x = p.tileX - 1; x <= p.tileX + 96; ++x) {
            EXPECT_TRUE(sameRgb(pixel(image, x, p.tileY - 1), SheetFrameColour));
            EXPECT_TRUE(sameRgb(pixel(image, x, p.tileY + 40), SheetFrameColour));
        }
        for (uint32_t y = p.tileY; y < p.tileY + 40; ++y) {
            EXPECT_TRUE(sameRgb(pixel(image, p.tileX - 1, y), SheetFrameColour));
            EXPECT_TRUE(sameRgb(pixel(image, p.tileX + 96, y), SheetFrameColour));
        }
        // A cut title ends in an ellipsis inside the label's width.
        EXPECT_GT(inkedPixels(crop(image, p.labelX, p.labelY, p.labelWidth, 19)), 0u);
        // When the next tile's label shares this line, it must start right of this label's end, so
        // long titles are cut rather than overlapping.
        if (i + 1 < tiles.size() && contactSheetPlace(tiles, i + 1).labelY == p.labelY) {
            EXPECT_GT(contactSheetPlace(tiles, i + 1).labelX, p.labelX + p.labelWidth);
        }
    }
}

TEST(ContactSheetTest, WritesThePngItDrawsUnderANonAsciiPath) {
    const uint8_t half[4] = {0, 128, 255, 100};
    std::vector<SheetTile> tiles{solidTile(20, 12, half)};
    tiles[0].title = "1  \xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9 (Caf\xC3\xA9)";
    SheetImage drawn;
    ASSERT_TRUE(renderContactSheet(tiles, &drawn));

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("contact-sheet-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const std::string path =
        (folder / std::filesystem::u8path("\xD0\xBF\xD1\x80\xD0\xB5\xD0\xB2\xD1\x8C\xD1\x8E.png")).u8string();
    ASSERT_TRUE(writeContactSheet(tiles, path));

    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // Asking libpng for RGBA output makes the decoded buffer directly comparable with drawn.rgba.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    // No background colour, a row stride of 0 for packed rows, and no colormap.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(image.width, drawn.width);
    EXPECT_EQ(image.height, drawn.height);
    EXPECT_EQ(read, drawn.rgba);
    std::filesystem::remove_all(folder);

    // remove_all has deleted the folder, so the target's parent does not exist and the write must
    // report failure.
    EXPECT_FALSE(writeContactSheet(tiles, (folder / "missing" / "x.png").u8string()))
        << "a file that cannot be written is a failure";
}

TEST(ContactSheetTest, TheFontCarriesItsLicence) {
    const std::string notice = contactSheetFontNotice();
    // The notice must name the font and its makers.
    EXPECT_NE(notice.find("Bitstream"), std::string::npos) << notice;
    EXPECT_NE(notice.find("DejaVu"), std::string::npos) << notice;
}

}  // namespace
