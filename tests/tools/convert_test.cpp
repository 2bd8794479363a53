// quindral-convert over scratch GDB\balls folders: pictures made the ways
// modders make them, converted, then checked through the module's own
// decoding into a palette texture (decodePreviewPng, blitBitmapToTexture).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "json_value.h"
#include "png_fixture.h"
#include "preview/preview_convert.h"
#include "serving/packed_file.h"
#include "support/test_folder.h"
#include "tool_run.h"

extern "C" {
#include <stb/stb_image_write.h>
}

namespace {

// ---- Pictures ----

RgbaPicture blank(uint32_t width, uint32_t height) {
    return RgbaPicture{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
}

void setPixel(RgbaPicture& p, uint32_t x, uint32_t y, double r, double g, double b, uint8_t a = 255) {
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : lround(v)); };
    uint8_t* at = &p.pixels[(size_t(y) * p.width + x) * 4];
    at[0] = clamp(r);
    at[1] = clamp(g);
    at[2] = clamp(b);
    at[3] = a;
}

// A smooth colour gradient over the whole picture: thousands of colours.
RgbaPicture gradient(uint32_t width, uint32_t height) {
    RgbaPicture p = blank(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double u = x / (width - 1.0);
            const double v = y / (height - 1.0);
            setPixel(p, x, y, 255 * u, 255 * v, 255 * (1 - u) * (0.4 + 0.6 * v));
        }
    }
    return p;
}

// Like a photograph: a sky and a field shaded smoothly, a lit ball with
// panels, a hard-edged banner, and sensor noise over everything.
RgbaPicture photo(uint32_t width, uint32_t height) {
    RgbaPicture p = blank(width, height);
    std::mt19937 random(20260114);
    const double cx = width * 0.3;
    const double cy = height * 0.5;
    const double radius = height * 0.4;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double u = x / (width - 1.0);
            const double v = y / (height - 1.0);
            double r, g, b;
            if (v < 0.55 + 0.1 * sin(u * 6.0)) {
                r = 90 + 120 * v;
                g = 140 + 90 * v;
                b = 235 - 30 * v;
            } else {
                r = 70 + 60 * u;
                g = 125 - 50 * v;
                b = 40 + 25 * u;
            }
            const double dx = (x - cx) / radius;
            const double dy = (y - cy) / radius;
            if (dx * dx + dy * dy < 1.0) {
                const double nz = sqrt(1.0 - dx * dx - dy * dy);
                const double light = 0.25 + 0.75 * fmax(0.0, -0.5 * dx - 0.5 * dy + 0.7 * nz);
                const bool panel = (static_cast<int>((dx + 1) * 3) + static_cast<int>((dy + 1) * 3)) % 2 == 0;
                r = (panel ? 235 : 200) * light;
                g = (panel ? 235 : 30) * light;
                b = (panel ? 230 : 40) * light;
            }
            if (x > width * 0.6 && x < width * 0.9 && y > height * 0.2 && y < height * 0.4) {
                r = 20;
                g = 30;
                b = 90;
            }
            const double noise[3] = {double(random() % 25) - 12, double(random() % 25) - 12,
                                     double(random() % 25) - 12};
            setPixel(p, x, y, r + noise[0], g + noise[1], b + noise[2]);
        }
    }
    return p;
}

// A ball of `colours` flat colours (1 to 6) on a transparent background.
RgbaPicture flatBall(uint32_t width, uint32_t height, int colours) {
    static const uint8_t palette[6][3] = {{250, 250, 250}, {220, 30, 40}, {20, 20, 20},
                                          {30, 90, 220},   {250, 200, 0}, {0, 160, 70}};
    RgbaPicture p = blank(width, height);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double radius = height * 0.45;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius)
                continue;
            const int k = (static_cast<int>(x / 8) + static_cast<int>(y / 8)) % colours;
            setPixel(p, x, y, palette[k][0], palette[k][1], palette[k][2]);
        }
    }
    return p;
}

bool hasTransparency(const RgbaPicture& p) {
    for (size_t i = 3; i < p.pixels.size(); i += 4) {
        if (p.pixels[i] != 255)
            return true;
    }
    return false;
}

// ---- Files as picture programs write them ----

PngFixture fixtureOf(const RgbaPicture& p, int colorType, int depth = 8) {
    PngFixture f;
    f.width = p.width;
    f.height = p.height;
    f.bit_depth = depth;
    f.color_type = colorType;
    const uint32_t scale = depth == 16 ? 257 : 1;
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        const uint8_t* c = &p.pixels[i * 4];
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            f.samples.push_back(static_cast<uint16_t>(c[0] * scale));
        else
            f.samples.insert(f.samples.end(), {uint16_t(c[0] * scale), uint16_t(c[1] * scale), uint16_t(c[2] * scale)});
        if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_RGB_ALPHA)
            f.samples.push_back(static_cast<uint16_t>(c[3] * scale));
    }
    return f;
}

// A palette PNG of the picture's colours (transparent ones first), with a
// tRNS chunk when any colour is not opaque.
PngFixture paletteFixtureOf(const RgbaPicture& p, int depth) {
    PngFixture f;
    f.width = p.width;
    f.height = p.height;
    f.bit_depth = depth;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    std::map<uint32_t, uint16_t> index;
    std::vector<uint32_t> colours;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
            const uint8_t* c = &p.pixels[i * 4];
            const uint32_t key = uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
            if ((c[3] == 255) == (pass == 1) && index.emplace(key, uint16_t(colours.size())).second)
                colours.push_back(key);
        }
    }
    for (uint32_t key : colours) {
        f.palette.push_back(png_color{uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8)});
        if ((key & 0xFF) != 255)
            f.palette_alpha.push_back(uint8_t(key));
    }
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        const uint8_t* c = &p.pixels[i * 4];
        f.samples.push_back(index[uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]]);
    }
    return f;
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string png(const PngFixture& f) {
    const std::vector<uint8_t> bytes = encodePng(f);
    EXPECT_FALSE(bytes.empty());
    return text(bytes);
}

void appendTo(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::string jpeg(const RgbaPicture& p) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < p.pixels.size(); i += 4)
        rgb.insert(rgb.end(), &p.pixels[i], &p.pixels[i + 3]);
    std::string out;
    EXPECT_NE(stbi_write_jpg_to_func(appendTo, &out, int(p.width), int(p.height), 3, rgb.data(), 90), 0);
    return out;
}

std::string bmp(const RgbaPicture& p) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < p.pixels.size(); i += 4)
        rgb.insert(rgb.end(), &p.pixels[i], &p.pixels[i + 3]);
    std::string out;
    EXPECT_NE(stbi_write_bmp_to_func(appendTo, &out, int(p.width), int(p.height), 3, rgb.data()), 0);
    return out;
}

// The picture as the image library reads it (for JPEG, after its loss).
RgbaPicture decoded(const std::string& bytes) {
    RgbaPicture p{0, 0, {}};
    std::string why;
    EXPECT_TRUE(decodePicture(std::vector<uint8_t>(bytes.begin(), bytes.end()), &p, &why)) << why;
    return p;
}

// ---- The module's view ----

// The texture the module fills from the picture file, each pixel shown as
// its palette entry (red, green, blue, alpha).
struct Texture {
    uint32_t bitCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        const uint8_t index = bytes[PaletteTexturePixelOffset + size_t(y) * width + x];
        return &bytes[PaletteTexturePaletteOffset + size_t(index) * 4];
    }
    bool converts() const { return bitCount == 4 || bitCount == 8; }
};

Texture moduleTexture(const std::filesystem::path& file, uint32_t width, uint32_t height) {
    Texture t;
    t.width = width;
    t.height = height;
    uint32_t size = 0;
    EXPECT_TRUE(paletteTextureSize(width, height, &size));
    t.bytes.assign(size, 0);
    EXPECT_TRUE(writePaletteTexture(t.bytes.data(), size, 0, width, height));
    uint32_t dibSize = 0;
    void* dib = decodePreviewPng(file.u16string().c_str(), &dibSize);
    if (dib) {
        const uint8_t* header = static_cast<const uint8_t*>(dib);
        t.bitCount = header[14] | header[15] << 8;
        blitBitmapToTexture(header, dibSize, paletteTextureView(t.bytes.data(), width, height));
        free(dib);
    }
    return t;
}

struct Measured {
    double mean;
    uint32_t maximum;
    uint64_t transparentKept;  // transparent pixels shown with alpha 0
    uint64_t transparent;
    uint64_t opaqueKept;  // opaque pixels shown with alpha 255
    uint64_t opaque;
};

// The texture against the picture it should show.
Measured measure(const Texture& t, const RgbaPicture& truth) {
    Measured m{0.0, 0, 0, 0, 0, 0};
    uint64_t sum = 0;
    for (uint32_t y = 0; y < truth.height && y < t.height; ++y) {
        for (uint32_t x = 0; x < truth.width && x < t.width; ++x) {
            const uint8_t* want = &truth.pixels[(size_t(y) * truth.width + x) * 4];
            const uint8_t* got = t.pixel(x, y);
            if (want[3] == 0) {
                ++m.transparent;
                m.transparentKept += got[3] == 0;
            } else if (want[3] == 255) {
                ++m.opaque;
                m.opaqueKept += got[3] == 255;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t d = want[c] > got[c] ? want[c] - got[c] : got[c] - want[c];
                    sum += d;
                    m.maximum = d > m.maximum ? d : m.maximum;
                }
            }
        }
    }
    m.mean = m.opaque ? double(sum) / double(3 * m.opaque) : 0.0;
    return m;
}

// ---- The PNG's own chunks ----

struct PngChunks {
    bool png = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colorType = -1;
    bool tRNS = false;
    bool bKGD = false;
};

PngChunks chunksOf(const std::string& bytes) {
    PngChunks c;
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return c;
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    c.png = true;
    c.width = be32(16);
    c.height = be32(20);
    c.depth = uint8_t(bytes[24]);
    c.colorType = uint8_t(bytes[25]);
    for (size_t at = 8; at + 8 <= bytes.size(); at += size_t(be32(at)) + 12) {
        c.tRNS = c.tRNS || bytes.compare(at + 4, 4, "tRNS") == 0;
        c.bKGD = c.bKGD || bytes.compare(at + 4, 4, "bKGD") == 0;
    }
    return c;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
    return files;
}

// ---- The converter ----

typedef ToolRun ConvertRun;

ConvertRun convert(const std::vector<std::string>& args) {
    return runTool(runConvert, args);
}

// The mean colour error the converter reported for the picture `shown`.
double reportedMean(const std::string& out, const std::string& shown) {
    const size_t at = out.find(shown + " (");
    if (at == std::string::npos)
        return -1;
    const size_t mean = out.find("mean ", at);
    return mean == std::string::npos ? -1 : atof(out.c_str() + mean + 5);
}

// map.txt in Windows-1252, as the module reads it.
std::string mapText(uint32_t width, uint32_t height, const std::vector<std::string>& folders) {
    std::string text = "[ball]\r\nball.count = " + std::to_string(folders.size()) +
                       "\r\npreview.width = " + std::to_string(width) +
                       "\r\npreview.heigh = " + std::to_string(height) + "\r\n\r\n[ball name]\r\n";
    for (size_t i = 0; i < folders.size(); ++i)
        text += std::to_string(i + 1) + " = " + folders[i] + "\r\n";
    return text;
}

// One picture of a table: its file and what it shows.
struct PictureCase {
    std::string folder;  // under GDB/balls, UTF-8; "" for ball_random.png
    std::string bytes;
    RgbaPicture truth;
    bool grey;         // the module leaves it dark grey or shows it wrongly
    int depth;         // the bit depth expected after conversion
    double meanLimit;  // the largest mean colour error allowed, in 1/255 steps
};

std::filesystem::path pictureFile(const TestFolder& folder, const PictureCase& c) {
    return c.folder.empty() ? folder.path() / "GDB/balls/ball_random.png"
                            : folder.path() / "GDB/balls" / c.folder / "preview.png";
}

std::string shownName(const PictureCase& c) {
    return c.folder.empty() ? "GDB/balls/ball_random.png" : "GDB/balls/" + c.folder + "/preview.png";
}

void writeCases(const TestFolder& folder, uint32_t width, uint32_t height, const std::vector<std::string>& map8bit,
                const std::vector<PictureCase>& cases) {
    folder.write("GDB/balls/map.txt", mapText(width, height, map8bit));
    for (const PictureCase& c : cases) {
        const std::filesystem::path file = pictureFile(folder, c);
        folder.write(std::filesystem::relative(file, folder.path()).string(), c.bytes);
    }
}

// Each picture after a conversion: the module converts it, shows its
// transparent pixels transparent and its opaque ones opaque, within the
// colour error allowed; the original is kept beside it.
void expectConverted(const TestFolder& folder, const std::vector<PictureCase>& cases, const std::string& out,
                     uint32_t width, uint32_t height) {
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(shownName(c));
        const std::filesystem::path file = pictureFile(folder, c);
        const std::filesystem::path original =
            file.parent_path() / (c.folder.empty() ? "ball_random.orig.png" : "preview.orig.png");
        const Texture t = moduleTexture(file, width, height);
        ASSERT_TRUE(t.converts()) << "bitmap of " << t.bitCount << " bits";
        const Measured m = measure(t, c.truth);
        EXPECT_EQ(m.transparentKept, m.transparent);
        EXPECT_EQ(m.opaqueKept, m.opaque);
        EXPECT_LE(m.mean, c.meanLimit);
        if (!c.grey) {
            EXPECT_EQ(readFile(file), c.bytes) << "a picture that converts must be left alone";
            EXPECT_FALSE(std::filesystem::exists(original));
            continue;
        }
        const PngChunks chunks = chunksOf(readFile(file));
        EXPECT_EQ(chunks.colorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(chunks.depth, c.depth);
        EXPECT_EQ(int(t.bitCount), c.depth);
        EXPECT_FALSE(chunks.bKGD);
        EXPECT_EQ(chunks.tRNS, hasTransparency(c.truth));
        EXPECT_EQ(readFile(original), c.bytes) << "the original is kept beside it";
        // The error the converter reports is the one the module shows.
        EXPECT_NEAR(reportedMean(out, shownName(c)), m.mean, 0.051);
    }
}

// The kinds of picture the module leaves grey or shows wrongly, and one it
// converts as it is, at 256 x 64.
std::vector<PictureCase> kindsOfPicture() {
    const uint32_t w = 256;
    const uint32_t h = 64;
    std::vector<PictureCase> cases;
    const RgbaPicture smooth = gradient(w, h);
    cases.push_back({"Gradient", png(fixtureOf(smooth, PNG_COLOR_TYPE_RGB)), smooth, true, 8, 8.0});
    const RgbaPicture camera = photo(w, h);
    cases.push_back({"Photo", png(fixtureOf(camera, PNG_COLOR_TYPE_RGB)), camera, true, 8, 8.0});
    const RgbaPicture ball = flatBall(w, h, 5);
    cases.push_back({"RGBA", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)), ball, true, 4, 0.0});
    RgbaPicture grayBall = flatBall(w, h, 3);
    for (size_t i = 0; i < grayBall.pixels.size(); i += 4)
        grayBall.pixels[i + 1] = grayBall.pixels[i + 2] = grayBall.pixels[i];
    cases.push_back({"Gray Alpha", png(fixtureOf(grayBall, PNG_COLOR_TYPE_GRAY_ALPHA)), grayBall, true, 4, 0.0});
    RgbaPicture twoColours = flatBall(w, h, 1);
    for (size_t i = 0; i < twoColours.pixels.size(); i += 4) {
        if (twoColours.pixels[i + 3] == 0)
            memcpy(&twoColours.pixels[i], "\x20\x40\x20\xFF", 4);  // one bit: a background colour of its own
    }
    cases.push_back({"One Bit", png(paletteFixtureOf(twoColours, 1)), twoColours, true, 4, 0.0});
    PngFixture gimp = paletteFixtureOf(ball, 8);
    gimp.has_bkgd = true;
    gimp.bkgd.index = 0;
    cases.push_back({"tRNS and bKGD", png(gimp), ball, true, 4, 0.0});
    const std::string jpegBytes = jpeg(camera);
    cases.push_back({"JPEG", jpegBytes, decoded(jpegBytes), true, 8, 8.0});
    const RgbaPicture opaqueBall = flatBall(w, h, 6);
    RgbaPicture bmpTruth = opaqueBall;
    for (size_t i = 3; i < bmpTruth.pixels.size(); i += 4)
        bmpTruth.pixels[i] = 255;  // a BMP of three channels has no transparency
    cases.push_back({"BMP", bmp(opaqueBall), bmpTruth, true, 4, 0.0});
    cases.push_back({"Good", png(paletteFixtureOf(ball, 8)), ball, false, 8, 0.0});
    cases.push_back({"", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)), ball, true, 4, 0.0});
    return cases;
}

std::vector<std::string> foldersOf(const std::vector<PictureCase>& cases) {
    std::vector<std::string> folders;
    for (const PictureCase& c : cases) {
        if (!c.folder.empty())
            folders.push_back(c.folder);
    }
    return folders;
}

TEST(ConvertTest, EveryKindOfGreyPictureConvertsThroughTheModule) {
    const std::vector<PictureCase> cases = kindsOfPicture();
    TestFolder folder;
    writeCases(folder, 256, 64, foldersOf(cases), cases);
    // The table's pictures are the faults they stand for.
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(shownName(c));
        const Texture before = moduleTexture(pictureFile(folder, c), 256, 64);
        const Measured m = measure(before, c.truth);
        const bool shown =
            before.converts() && m.transparentKept == m.transparent && m.opaqueKept == m.opaque && m.maximum <= 1;
        EXPECT_EQ(shown, !c.grey);
    }

    const ConvertRun run = convert({folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    expectConverted(folder, cases, run.out, 256, 64);
    EXPECT_NE(run.out.find("GDB/balls/Good/preview.png (ball 9): converts already"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("10 pictures: 9 converted, 1 converting already"), std::string::npos) << run.out;

    // A second run finds nothing left to do.
    const std::map<std::string, std::string> after = snapshot(folder.path());
    const ConvertRun again = convert({folder.path().string()});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("0 converted, 10 converting already"), std::string::npos) << again.out;
    EXPECT_EQ(snapshot(folder.path()), after);
}

TEST(ConvertTest, DryRunListsWhatWouldChangeAndWritesNothing) {
    // The kinds of few colours: quantizing the others adds only time.
    std::vector<PictureCase> cases;
    for (const PictureCase& c : kindsOfPicture()) {
        if (c.meanLimit == 0.0)
            cases.push_back(c);
    }
    TestFolder folder;
    writeCases(folder, 256, 64, foldersOf(cases), cases);
    const std::map<std::string, std::string> before = snapshot(folder.path());
    const ConvertRun run = convert({"--dry-run", "--resize", folder.path().string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(snapshot(folder.path()), before);
    for (const PictureCase& c : cases) {
        const size_t at = run.out.find(shownName(c) + " (");
        ASSERT_NE(at, std::string::npos) << run.out;
        const size_t next = run.out.find("\nGDB/", at);
        const std::string lines = run.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_EQ(lines.find("  would become ") != std::string::npos, c.grey) << lines;
    }
    EXPECT_NE(run.out.find("7 pictures: 6 to convert, 1 converting already (dry run: nothing was written)"),
              std::string::npos)
        << run.out;
}

// The column range [first, last] of the texture's row y that is not transparent.
void opaqueColumns(const Texture& t, uint32_t y, uint32_t* first, uint32_t* last) {
    *first = t.width;
    *last = 0;
    for (uint32_t x = 0; x < t.width; ++x) {
        if (t.pixel(x, y)[3] != 0) {
            *first = x < *first ? x : *first;
            *last = x;
        }
    }
}

TEST(ConvertTest, ResizeFitsThePreviewSizeWithTransparentMargins) {
    TestFolder folder;
    // 300 x 100 scales down to 192 x 64 in 256 x 64: margins of 32 on each side.
    RgbaPicture wide = flatBall(300, 100, 3);
    for (size_t i = 3; i < wide.pixels.size(); i += 4)
        wide.pixels[i] = 255;
    // A palette picture that converts already but is 32 x 32: it scales up
    // to 64 x 64, with margins of 96.
    RgbaPicture square = flatBall(32, 32, 4);
    for (size_t i = 3; i < square.pixels.size(); i += 4)
        square.pixels[i] = 255;
    folder.write("GDB/balls/map.txt", mapText(256, 64, {"Wide", "Square"}));
    folder.write("GDB/balls/Wide/preview.png", png(fixtureOf(wide, PNG_COLOR_TYPE_RGB)));
    const std::string squareBytes = png(paletteFixtureOf(square, 8));
    folder.write("GDB/balls/Square/preview.png", squareBytes);
    folder.write("GDB/balls/ball_random.png", png(paletteFixtureOf(flatBall(256, 64, 3), 4)));

    // Without --resize the square picture is left alone, with a note.
    const ConvertRun plain = convert({"--dry-run", folder.path().string()});
    EXPECT_NE(plain.out.find("GDB/balls/Square/preview.png (ball 2): converts already"), std::string::npos);
    EXPECT_NE(plain.out.find("it is 32 x 32, smaller than the previews (256 x 64)"), std::string::npos) << plain.out;

    const ConvertRun run = convert({"--resize", folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("scaled from 300 x 100 to fit 256 x 64"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("scaled from 32 x 32 to fit 256 x 64"), std::string::npos) << run.out;
    struct Expect {
        const char* file;
        uint32_t first;
        uint32_t last;
        uint32_t colours;  // of the picture before it was scaled
    };
    for (const Expect& e :
         {Expect{"GDB/balls/Wide/preview.png", 32, 223, 4}, Expect{"GDB/balls/Square/preview.png", 96, 159, 5}}) {
        SCOPED_TRACE(e.file);
        const std::string bytes = readFile(folder.path() / e.file);
        const PngChunks chunks = chunksOf(bytes);
        EXPECT_EQ(chunks.width, 256u);
        EXPECT_EQ(chunks.height, 64u);
        EXPECT_EQ(chunks.colorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_TRUE(chunks.tRNS);
        const Texture t = moduleTexture(folder.path() / e.file, 256, 64);
        ASSERT_TRUE(t.converts());
        for (uint32_t y : {0u, 31u, 63u}) {
            uint32_t first = 0;
            uint32_t last = 0;
            opaqueColumns(t, y, &first, &last);
            EXPECT_EQ(first, e.first) << "row " << y;
            EXPECT_EQ(last, e.last) << "row " << y;
            // Inside, the picture is opaque; the margins are wholly transparent.
            for (uint32_t x = e.first; x <= e.last; ++x)
                EXPECT_EQ(t.pixel(x, y)[3], 255) << x << ", " << y;
        }
        // A resampling filter blends colours where they meet; copying the
        // nearest pixel would keep only the picture's own (and the margin).
        EXPECT_GT(countColours(decoded(bytes), 256), e.colours + 1);
    }
    EXPECT_EQ(readFile(folder.path() / "GDB/balls/Square/preview.orig.png"), squareBytes);
    // The random entry is of the previews' size already and converts.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "GDB/balls/ball_random.orig.png"));
}

TEST(ConvertTest, AnOriginalKeptEarlierIsNeverOverwritten) {
    TestFolder folder;
    const RgbaPicture ball = flatBall(128, 32, 3);
    folder.write("GDB/balls/map.txt", mapText(128, 32, {"Ball"}));
    folder.write("GDB/balls/Ball/preview.orig.png", "the first original");
    folder.write("GDB/balls/Ball/preview.png", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)));
    folder.write("GDB/balls/ball_random.png", png(paletteFixtureOf(ball, 4)));
    const ConvertRun run = convert({folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(readFile(folder.path() / "GDB/balls/Ball/preview.orig.png"), "the first original");
    EXPECT_NE(run.out.find("GDB/balls/Ball/preview.orig.png exists already"), std::string::npos) << run.out;
    const Texture t = moduleTexture(folder.path() / "GDB/balls/Ball/preview.png", 128, 32);
    ASSERT_TRUE(t.converts());
    const Measured m = measure(t, ball);
    EXPECT_EQ(m.transparentKept, m.transparent);
    EXPECT_EQ(m.maximum, 0u);
}

TEST(ConvertTest, ExitStatusTellsWhatIsLeft) {
    TestFolder folder;
    const RgbaPicture ball = flatBall(64, 16, 3);
    // No map.txt: no catalogue.
    EXPECT_EQ(convert({folder.path().string()}).status, 2);
    folder.write("GDB/balls/map.txt", "[ball]\r\nball.count = 0\r\n");
    EXPECT_EQ(convert({folder.path().string()}).status, 2);
    // Previews the module can lay out, but too large to convert into.
    folder.write("GDB/balls/map.txt", mapText(10000, 10000, {"Fine"}));
    EXPECT_EQ(convert({folder.path().string()}).status, 2);
    // A missing picture and a file that is no picture are left, the rest converted.
    folder.write("GDB/balls/map.txt", mapText(64, 16, {"Missing", "Garbage", "Fine"}));
    folder.write("GDB/balls/Missing/ball.bin", "model");
    folder.write("GDB/balls/Garbage/preview.png", "not a picture at all");
    folder.write("GDB/balls/Fine/preview.png", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)));
    folder.write("GDB/balls/ball_random.png", png(paletteFixtureOf(ball, 4)));
    const ConvertRun run = convert({(folder.path() / "GDB" / "balls").string()});  // GDB/balls given
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("GDB/balls/Missing/preview.png (ball 1): missing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("GDB/balls/Garbage/preview.png (ball 2): not a picture"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(folder.path() / "GDB/balls/Garbage/preview.png"), "not a picture at all");
    EXPECT_TRUE(moduleTexture(folder.path() / "GDB/balls/Fine/preview.png", 64, 16).converts());
    EXPECT_NE(run.out.find("4 pictures: 1 converted, 1 converting already, 1 missing, 1 failed"), std::string::npos)
        << run.out;
    // Usage.
    EXPECT_EQ(convert({"--shrink"}).status, 3);
    EXPECT_EQ(convert({"a", "b"}).status, 3);
    EXPECT_EQ(convert({"--help"}).status, 0);
}

// Windows finds a file whatever the case of its name, so the game shows a
// "Preview.PNG" in a folder "classic" for the folder "Classic": so must the
// converter find and convert it, under its own name.
TEST(ConvertTest, NamesAreFoundAsWindowsFindsThem) {
    TestFolder folder;
    const RgbaPicture ball = flatBall(64, 16, 3);
    folder.write("GDB/balls/map.txt", mapText(64, 16, {"Classic"}));
    folder.write("GDB/balls/classic/Preview.PNG", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)));
    folder.write("GDB/balls/Ball_Random.png", png(paletteFixtureOf(ball, 4)));
    const ConvertRun run = convert({folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1 converted, 1 converting already"), std::string::npos) << run.out;
    const std::filesystem::path converted = folder.path() / "GDB/balls/classic/Preview.PNG";
    EXPECT_TRUE(moduleTexture(converted, 64, 16).converts());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "GDB/balls/classic/preview.orig.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "GDB/balls/Classic"));
}

// The case of a new user: twelve balls whose previews were made the ways
// modders make them, folder names beyond ASCII, then quindral-convert, then
// the checker.
TEST(ConvertTest, TwelvePicturesAsModdersMakeThemAllConvertAfterwards) {
    const uint32_t w = 256;
    const uint32_t h = 64;
    const RgbaPicture camera = photo(w, h);
    const RgbaPicture ball = flatBall(w, h, 4);
    RgbaPicture grayBall = flatBall(w, h, 3);
    for (size_t i = 0; i < grayBall.pixels.size(); i += 4)
        grayBall.pixels[i + 1] = grayBall.pixels[i + 2] = grayBall.pixels[i];
    RgbaPicture blackWhite = blank(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = ((x / 16 + y / 16) % 2) ? 255 : 0;
            setPixel(blackWhite, x, y, v, v, v);
        }
    }
    std::vector<PictureCase> cases;
    // An image editor's default export: 24-bit RGB with sRGB, gAMA and pHYs.
    PngFixture editor = fixtureOf(camera, PNG_COLOR_TYPE_RGB);
    editor.srgb = true;
    editor.gamma = 0.45455;
    editor.has_phys = true;
    editor.phys_x = editor.phys_y = 3780;
    cases.push_back({"Classic", png(editor), camera, true, 8, 8.0});
    cases.push_back({"Caf\xC3\xA9 Cr\xC3\xA8me", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)), ball, true, 4, 0.0});
    // GIMP with "save background colour": a palette with tRNS and bKGD.
    PngFixture gimp = paletteFixtureOf(ball, 8);
    gimp.has_bkgd = true;
    cases.push_back({"Winter Orange", png(gimp), ball, true, 4, 0.0});
    const std::string jpegBytes = jpeg(camera);
    cases.push_back({"Final 2026", jpegBytes, decoded(jpegBytes), true, 8, 8.0});
    RgbaPicture paint = flatBall(w, h, 6);
    for (size_t i = 3; i < paint.pixels.size(); i += 4)
        paint.pixels[i] = 255;
    cases.push_back({"Paint", bmp(paint), paint, true, 4, 0.0});
    // Pillow: mode "LA" (gray with alpha) and mode "1" (1-bit gray).
    cases.push_back({"Pillow LA", png(fixtureOf(grayBall, PNG_COLOR_TYPE_GRAY_ALPHA)), grayBall, true, 4, 0.0});
    PngFixture oneBit = fixtureOf(blackWhite, PNG_COLOR_TYPE_GRAY);
    oneBit.bit_depth = 1;
    for (uint16_t& s : oneBit.samples)
        s = s ? 1 : 0;
    cases.push_back({"Pillow 1", png(oneBit), blackWhite, true, 4, 0.0});
    // 16 bits a sample, and an interlaced export.
    cases.push_back({"Deep", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA, 16)), ball, true, 4, 0.0});
    PngFixture interlaced = fixtureOf(paint, PNG_COLOR_TYPE_RGB);
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    cases.push_back({"Interlaced", png(interlaced), paint, true, 4, 0.0});
    cases.push_back({"Se\xC3\xB1or", png(paletteFixtureOf(flatBall(w, h, 1), 1)), flatBall(w, h, 1), true, 4, 0.0});
    // Two that convert as they are: Pillow's mode "P" with transparency, and a 16-colour palette.
    cases.push_back({"Ready", png(paletteFixtureOf(ball, 8)), ball, false, 8, 0.0});
    cases.push_back({"Ready 16", png(paletteFixtureOf(ball, 4)), ball, false, 4, 0.0});
    cases.push_back({"", png(fixtureOf(ball, PNG_COLOR_TYPE_RGB_ALPHA)), ball, true, 4, 0.0});

    TestFolder folder;
    // map.txt names the folders in Windows-1252.
    std::vector<std::string> names = foldersOf(cases);
    names[1] = "Caf\xE9 Cr\xE8me";
    names[9] = "Se\xF1or";
    writeCases(folder, w, h, names, cases);
    for (const std::string& folderName : foldersOf(cases))
        folder.write("GDB/balls/" + folderName + "/ball.bin", "model");

    const ConvertRun run = convert({folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("13 pictures: 11 converted, 2 converting already"), std::string::npos) << run.out;
    expectConverted(folder, cases, run.out, w, h);

    // The checker, run afterwards, calls every preview converted.
    const std::string report = runTool(runCheck, {"--json", folder.path().string()}).out;
    const JsonValue json = JsonReader(report).document();
    ASSERT_EQ(json["balls"].items.size(), 13u) << report;
    for (const JsonValue& b : json["balls"].items)
        EXPECT_EQ(b["preview"].text, "converted") << report;
    for (const JsonValue& f : json["findings"].items)
        EXPECT_NE(f["kind"].text, "preview-grey") << f["message"].text;
}

}  // namespace
