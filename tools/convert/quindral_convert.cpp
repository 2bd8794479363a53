// quindral-convert: for a loader folder (or its GDB/balls), reads the
// catalogue with the module's own code, and makes every preview picture
// that the module would leave dark grey or show wrongly (judged by the
// module's own decoding) into a palette PNG that it converts, keeping the
// original beside it.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <set>
#include <string>
#include <system_error>

#include "catalogue/catalogue.h"
#include "check.h"
#include "check_folder.h"
#include "convert.h"
#include "core/host_contract.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "serving/preview_file.h"

namespace {

// Converts the preview pictures that a ball catalogue names, one at a time. runConvert parses the
// options. convertFolder loads map.txt through the module's catalogue code and builds a Job for
// each ball's preview.png and for ball_random.png. convertPicture judges each one through
// viewThroughModule before quantizing, encoding and checking a replacement. A Run carries the
// options, the previews' size, the output stream, the tallies, and the set of pictures done, which
// catches two balls naming the same file. The module's catalogue is global state, so it is
// released before loading, on every return after loading, and when an exception stops the run.
enum ExitStatus {
    ExitDone = 0,        // every picture converts now (or would, after a dry run)
    ExitSomeFailed = 1,  // a picture is missing or could not be read, converted or written
    ExitNoCatalogue = 2,
    ExitUsage = 3,
};

// By default the run uses the current folder, writes files and does not scale.
struct Options {
    std::string folder = ".";
    bool dryRun = false;
    bool resize = false;
};

void usage(FILE* out) {
    fputs(
        "usage: quindral-convert [--dry-run] [--resize] [FOLDER]\n"
        "  FOLDER     the loader folder, or its GDB/balls (default: the current folder)\n"
        "  --dry-run  list what would change, and write nothing\n"
        "  --resize   also scale every picture that is not of the previews' size (map.txt)\n"
        "             to that size, keeping its aspect ratio, with transparent margins\n"
        "Every preview.png that map.txt names, and ball_random.png, that the module would\n"
        "leave dark grey or show wrongly becomes a palette PNG that the module converts\n"
        "(4 bits when 16 colours suffice, else 8; transparency kept). The original is kept\n"
        "beside it as preview.orig.png (ball_random.orig.png) and never overwritten.\n"
        "Exit status: 0 every picture converts now, 1 a picture is missing or could not\n"
        "be converted, 2 no usable catalogue (map.txt), 3 usage.\n",
        out);
}

// 0 to go on, 1 for a usage error, 2 when help was asked for.
int parseOptions(const std::vector<std::string>& args, Options* options) {
    // Each flag is handed over as its name together with the bool it sets.
    return parseFolderOptions("quindral-convert", args,
                              {{"--dry-run", &options->dryRun}, {"--resize", &options->resize}}, &options->folder);
}

// `base` / each piece, each piece found as Windows finds it (the checker's
// lookUpName, the platform layer's rule): the exact name when it exists, else
// one that differs only in case. Every piece but the last names a folder.
std::filesystem::path findLikeWindows(const std::filesystem::path& base, const std::vector<std::u16string>& pieces,
                                      bool lastIsFolder) {
    // Works on UTF-8 strings throughout. Each found name is joined to the path so far; a name not
    // found at all is joined as the catalogue gives it, so the result may not exist.
    std::string path = base.u8string();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string name = toUtf8(pieces[i]);
        const NameLookup found = lookUpName(path, name, i + 1 < pieces.size() || lastIsFolder);
        path = diskPath(path, found.found ? found.actual : name);
    }
    return std::filesystem::u8path(path);
}

// The folder name's pieces: the module joins it to GDB\balls as it stands,
// so '\' (and '/' on POSIX) separate folders.
std::vector<std::u16string> folderPieces(const char16_t* folder) {
    std::vector<std::u16string> pieces;
    std::u16string piece;
    // Runs of separators and leading or trailing ones give no empty pieces: a\\b/ gives "a" and
    // "b".
    for (const char16_t* c = folder; *c != 0; ++c) {
        if (*c == u'\\' || *c == u'/') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// One picture the catalogue names.
struct Job {
    std::string shown;        // relative to the loader folder, '/' between folders
    std::string shownFolder;  // the same for the folder that holds it
    std::string who;          // "ball 3" or "random entry"
    std::filesystem::path file;
    std::filesystem::path folder;  // the folder that holds it
    std::string original;          // "preview.orig.png" or "ball_random.orig.png"
};

// pictures counts each picture judged and good those left as they are. converted counts those
// written, or those that would be written in a dry run. Any missing or failed picture makes the
// exit status 1.
struct Tally {
    uint32_t pictures = 0;
    uint32_t good = 0;
    uint32_t converted = 0;
    uint32_t missing = 0;
    uint32_t failed = 0;
};

struct Run {
    Options options;
    std::filesystem::path loader;
    uint32_t previewWidth;
    uint32_t previewHeight;
    FILE* out;
    Tally tally;
    // Canonical paths of the pictures handled so far.
    std::set<std::filesystem::path> done;
};

// The picture's kind as a modder names it, from the file's own bytes.
std::string describe(const std::vector<uint8_t>& bytes) {
    const char* format = pictureFormat(bytes);
    if (!format)
        return "not a picture the converter knows (PNG, JPEG, BMP, GIF)";
    if (strcmp(format, "PNG") != 0)
        return std::string(format) + " picture, not a PNG";
    // The IHDR chunk must come first after the 8-byte signature: its type is at bytes 12 to 15,
    // the bit depth at byte 24 and the colour type at byte 25.
    if (bytes.size() < 29 || memcmp(&bytes[12], "IHDR", 4) != 0)
        return "PNG without a readable header";
    const uint32_t depth = bytes[24];
    const uint32_t type = bytes[25];
    bool transparency = false;
    bool background = false;
    // Walks the chunks: 4 bytes of length, 4 of type, the data and a 4-byte CRC, hence length +
    // 12. The walk ends once fewer than 8 bytes are left, so a truncated or huge length just ends
    // it.
    for (uint64_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length =
            uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        transparency = transparency || memcmp(&bytes[at + 4], "tRNS", 4) == 0;
        background = background || memcmp(&bytes[at + 4], "bKGD", 4) == 0;
        at += uint64_t(length) + 12;
    }
    std::string kind;
    switch (type) {
        case 0:
            kind = "gray PNG";
            break;
        case 2:
            kind = "true-colour (RGB) PNG";
            break;
        case 3:
            kind = "palette PNG";
            break;
        case 4:
            kind = "gray PNG with alpha";
            break;
        case 6:
            kind = "RGBA PNG";
            break;
        default:
            kind = "PNG of colour type " + std::to_string(type);
            break;
    }
    kind += ", " + std::to_string(depth) + (depth == 1 ? " bit" : " bits");
    // A bKGD without a tRNS is not mentioned.
    if (transparency && background)
        kind += ", with transparency (tRNS) and a background colour (bKGD)";
    else if (transparency)
        kind += ", with transparency (tRNS)";
    return kind;
}

std::string sizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The module's account of a picture that it does not show as it is.
std::string moduleOutcome(const ModuleView& view, uint64_t differing, bool alphaDiffers) {
    // Checked in this order: nothing decoded, then a bitmap of another bit count, then a converted
    // texture that differs in alpha, and last one that differs only in colour.
    if (!view.converts && view.bitCount == 0)
        return "the preview stays dark grey (the module cannot decode it)";
    if (!view.converts)
        return "the preview stays dark grey (the module decodes it to a " + std::to_string(view.bitCount) +
               "-bit bitmap; it converts only 4- and 8-bit ones)";
    if (alphaDiffers)
        return "the module loses its transparency (" + std::to_string(differing) + " pixels differ)";
    return "the module shows other colours (" + std::to_string(differing) + " pixels differ)";
}

std::string sizeNote(const Run& run, uint32_t width, uint32_t height) {
    const std::string previews = sizeText(run.previewWidth, run.previewHeight);
    // When one side is larger and the other smaller, the larger note wins; an exact size gives no
    // note.
    if (width > run.previewWidth || height > run.previewHeight)
        return "it is " + sizeText(width, height) + ", larger than the previews (" + previews +
               "): the game shows its top-left corner (--resize scales it to fit)";
    if (width < run.previewWidth || height < run.previewHeight)
        return "it is " + sizeText(width, height) + ", smaller than the previews (" + previews +
               "): the rest of the texture shows palette entry 0 (--resize scales it to fit)";
    return "";
}

void failed(Run& run, const Job& job, const std::string& why) {
    // Every failure prints one line naming the picture and the reason, and the picture itself
    // stays untouched.
    fprintf(run.out, "%s (%s): %s; left as it is\n", job.shown.c_str(), job.who.c_str(), why.c_str());
    ++run.tally.failed;
}

// Moves the converted picture into place, keeping the original beside it
// unless an original is kept there already.
bool putInPlace(Run& run, const Job& job, const std::filesystem::path& fresh, bool keepOriginal) {
    std::error_code error;
    const std::filesystem::path original = job.folder / job.original;
    if (keepOriginal) {
        // The original is moved aside first; when that fails, nothing has changed yet.
        std::filesystem::rename(job.file, original, error);
        if (error) {
            failed(run, job, "the original cannot be moved to " + job.original + " (" + error.message() + ")");
            return false;
        }
    }
    std::filesystem::rename(fresh, job.file, error);
    if (error) {
        std::error_code ignored;
        // When the fresh file cannot take the picture's place, the original is moved back, and a
        // failure of that move goes unreported.
        if (keepOriginal)
            std::filesystem::rename(original, job.file, ignored);
        failed(run, job, "the converted picture cannot be put in its place (" + error.message() + ")");
        return false;
    }
    return true;
}

// Judges one picture and converts it when needed. Each outcome except a duplicate adds one to
// exactly one of good, converted, missing or failed.
void convertPicture(Run& run, const Job& job) {
    ++run.tally.pictures;
    std::error_code error;
    // A missing folder or file counts as missing, not failed; either one still makes the exit
    // status 1.
    if (!std::filesystem::exists(job.folder, error)) {
        fprintf(run.out, "%s (%s): the folder does not exist: the preview stays dark grey; nothing to convert\n",
                job.shownFolder.c_str(), job.who.c_str());
        ++run.tally.missing;
        return;
    }
    if (!std::filesystem::exists(job.file, error)) {
        fprintf(run.out, "%s (%s): missing: the preview stays dark grey; nothing to convert\n", job.shown.c_str(),
                job.who.c_str());
        ++run.tally.missing;
        return;
    }
    // When no canonical path can be had, the picture is handled without the duplicate check. A
    // duplicate is taken back out of the pictures count.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(job.file, error);
    if (!error && !run.done.insert(canonical).second) {
        fprintf(run.out, "%s (%s): the same picture as an earlier ball, done above\n", job.shown.c_str(),
                job.who.c_str());
        --run.tally.pictures;
        return;
    }

    std::vector<uint8_t> bytes;
    if (!readWholeFile(job.file, PictureFileByteLimit, &bytes)) {
        failed(run, job,
               "the file cannot be read, or is larger than " + std::to_string(PictureFileByteLimit >> 20) + " MiB");
        return;
    }
    RgbaPicture picture{0, 0, {}};
    std::string unreadable;
    const bool readable = decodePicture(bytes, &picture, &unreadable);
    ModuleView view;
    // The module's view is taken even when stb_image cannot read the file, since the module may
    // still convert it.
    if (!viewThroughModule(job.file, run.previewWidth, run.previewHeight, &view)) {
        failed(run, job, "the converter has no memory for a texture of the previews' size");
        return;
    }
    if (!readable) {
        // The module converts it, so there is nothing to repair, even though the converter cannot
        // compare it.
        if (view.converts) {
            fprintf(run.out, "%s (%s): converts already (%s); the image library cannot read it to compare (%s)\n",
                    job.shown.c_str(), job.who.c_str(), describe(bytes).c_str(), unreadable.c_str());
            ++run.tally.good;
        } else {
            failed(run, job, describe(bytes) + ": the module leaves the preview dark grey, and " + unreadable);
        }
        return;
    }

    bool alphaDiffers = false;
    const uint64_t differing = differingPixels(picture, view, &alphaDiffers);
    // Shown means the module converts the picture and its texture matches every compared pixel.
    const bool shown = view.converts && differing == 0;
    const bool sized = picture.width == run.previewWidth && picture.height == run.previewHeight;
    const std::string note = sizeNote(run, picture.width, picture.height);
    // The picture is left alone when it shows right and either has the previews' size or --resize
    // was not given. With --resize, a picture that shows right but has another size is still
    // scaled and converted.
    if (shown && (sized || !run.options.resize)) {
        fprintf(run.out, "%s (%s): converts already (%s), left as it is\n", job.shown.c_str(), job.who.c_str(),
                describe(bytes).c_str());
        if (!note.empty())
            fprintf(run.out, "  note: %s\n", note.c_str());
        ++run.tally.good;
        return;
    }
    if (shown) {
        fprintf(run.out, "%s (%s): converts already (%s), but it is %s, not the previews' size\n", job.shown.c_str(),
                job.who.c_str(), describe(bytes).c_str(), sizeText(picture.width, picture.height).c_str());
    } else {
        fprintf(run.out, "%s (%s): %s: %s\n", job.shown.c_str(), job.who.c_str(), describe(bytes).c_str(),
                moduleOutcome(view, differing, alphaDiffers).c_str());
        // With --resize the size note is not printed, because the picture is scaled below.
        if (!run.options.resize && !note.empty())
            fprintf(run.out, "  note: %s\n", note.c_str());
    }

    RgbaPicture source = std::move(picture);
    // Scaling happens only with --resize and a size other than the previews'; otherwise the
    // picture is quantized at its own size.
    if (run.options.resize && !sized) {
        RgbaPicture fitted{0, 0, {}};
        if (!fitPicture(source, run.previewWidth, run.previewHeight, &fitted)) {
            failed(run, job, "the picture cannot be scaled");
            return;
        }
        fprintf(run.out, "  scaled from %s to fit %s\n", sizeText(source.width, source.height).c_str(),
                sizeText(run.previewWidth, run.previewHeight).c_str());
        source = std::move(fitted);
    }
    PalettePicture result;
    std::string why;
    std::vector<uint8_t> png;
    if (!quantizePicture(source, &result, &why)) {
        failed(run, job, why);
        return;
    }
    if (!encodePalettePng(result, &png)) {
        failed(run, job, "libpng cannot write the palette PNG");
        return;
    }
    // Measured against the scaled picture when there is one, not against the file's own.
    const ColourError colour = colourError(source, result);
    char errorText[160];
    if (colour.opaquePixels > 0) {
        snprintf(errorText, sizeof errorText,
                 "colour error: mean %.1f/255, max %u/255 per channel over %llu opaque pixels", colour.mean,
                 colour.maximum, static_cast<unsigned long long>(colour.opaquePixels));
    } else {
        snprintf(errorText, sizeof errorText, "no opaque pixels, so no colour error");
    }
    // Example: a 4-bit result of 12 colours at 64 x 64 reads "a 4-bit palette PNG of 12 colours,
    // 64 x 64; " followed by the colour error.
    const std::string made = std::string(result.bitDepth == 8 ? "an " : "a ") + std::to_string(result.bitDepth) +
                             "-bit palette PNG of " + std::to_string(result.palette.size() / 4) + " colours, " +
                             sizeText(result.width, result.height) + "; " + errorText;
    const std::filesystem::path original = job.folder / job.original;
    const std::string originalShown = job.shownFolder + "/" + job.original;
    // An existing .orig file from an earlier run is never overwritten; in that case the picture is
    // replaced without keeping what it held.
    const bool keepOriginal = !std::filesystem::exists(original, error);
    const std::string name = job.file.filename().u8string();

    if (run.options.dryRun) {
        fprintf(run.out, "  would become %s\n", made.c_str());
        if (keepOriginal)
            fprintf(run.out, "  the original would be kept as %s\n", originalShown.c_str());
        else
            fprintf(run.out,
                    "  %s exists already (from an earlier run?): it would be left as it is, and %s converted from "
                    "the picture it holds now\n",
                    originalShown.c_str(), name.c_str());
        // A dry run counts the picture as converted without writing anything.
        ++run.tally.converted;
        return;
    }

    // Written beside the picture, then checked through the module's own
    // decoding, before anything is moved.
    std::filesystem::path fresh = job.file;
    // The .converting name sits beside the picture, so the rename below stays within one folder.
    fresh += ".converting";
    if (!writeWholeFile(fresh, png)) {
        // A partly written file is removed before the failure is reported.
        std::filesystem::remove(fresh, error);
        failed(run, job, "the converted picture cannot be written beside it");
        return;
    }
    ModuleView check;
    bool checkAlpha = false;
    // The expected picture is the palette result expanded to RGBA, so the check compares the
    // module's decoding with what was written, not with the source.
    RgbaPicture expected{result.width, result.height, {}};
    expected.pixels.resize(result.indices.size() * 4);
    for (size_t i = 0; i < result.indices.size(); ++i)
        memcpy(&expected.pixels[i * 4], &result.palette[size_t(result.indices[i]) * 4], 4);
    // Checked at the result's own size, which matches the previews' size only when the picture was
    // scaled or already had that size.
    if (!viewThroughModule(fresh, result.width, result.height, &check) ||
        differingPixels(expected, check, &checkAlpha) != 0) {
        std::filesystem::remove(fresh, error);
        failed(run, job, "the module does not show the converted picture as written (a fault of the converter)");
        return;
    }
    if (!putInPlace(run, job, fresh, keepOriginal)) {
        // putInPlace has already reported the failure; the fresh file is removed if it is still
        // there.
        std::filesystem::remove(fresh, error);
        return;
    }
    fprintf(run.out, "  converted: now %s\n", made.c_str());
    if (keepOriginal)
        fprintf(run.out, "  the original is kept as %s\n", originalShown.c_str());
    else
        fprintf(run.out,
                "  %s exists already (from an earlier run?): left as it is; %s was converted from the picture it "
                "held\n",
                originalShown.c_str(), name.c_str());
    ++run.tally.converted;
}

std::string plural(uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int convertFolder(const Options& options, FILE* out) {
    const std::filesystem::path loader = loaderFolder(options.folder);
    const std::u16string loaderDir = hostPath(loader);
    // A path too long for the loader's record is reported as a usage error, with status 3.
    if (!setHostLoaderDir(loaderDir)) {
        fprintf(stderr, "quindral-convert: the folder's path is too long for the loader's record\n");
        return ExitUsage;
    }
    const std::string balls = (loader / "GDB" / "balls").u8string();
    // The module's state from an earlier run in this process goes first.
    releaseBallCatalogue();
    hostLog().clear();
    const char16_t* pieces[] = {hostLoaderDir(), u"GDB\\balls\\map.txt"};
    size_t length = 0;
    // The catalogue text is read here only to learn whether map.txt can be opened, and it is freed
    // at once, before loadBallCatalogue.
    char* text = joinPath(CataloguePath, pieces) ? readCatalogueText(CataloguePath, &length) : nullptr;
    if (!text) {
        fprintf(out, "quindral-convert: %s/map.txt cannot be opened: there is no catalogue whose pictures to convert\n",
                balls.c_str());
        return ExitNoCatalogue;
    }
    platformHeapFree(text);
    Catalogue.ballCount = loadBallCatalogue();
    // A count of 0 or less means the catalogue offers no ball.
    if (Catalogue.ballCount <= 0) {
        fprintf(out,
                "quindral-convert: %s/map.txt offers no ball, so the game shows no preview; quindral-check tells "
                "why\n",
                balls.c_str());
        releaseBallCatalogue();
        return ExitNoCatalogue;
    }
    uint32_t texture = 0;
    uint32_t texturesEnd = 0;
    uint32_t payload = 0;
    // Asks the module's layout for ballCount + 1 textures, matching the pictures this run goes
    // through: every ball and the random entry.
    if (!previewPayloadSizes(static_cast<uint32_t>(Catalogue.ballCount) + 1, Catalogue.previewWidth,
                             Catalogue.previewHeight, &texture, &texturesEnd, &payload)) {
        fprintf(out,
                "quindral-convert: %s/map.txt asks for previews of %d x %d, which the module cannot lay out: the "
                "game shows none of them; quindral-check tells more\n",
                balls.c_str(), Catalogue.previewWidth, Catalogue.previewHeight);
        releaseBallCatalogue();
        return ExitNoCatalogue;
    }
    // The previews' size is the size of every scaled canvas, so it is held to the same pixel limit
    // as decoded pictures.
    if (uint64_t(Catalogue.previewWidth) * uint64_t(Catalogue.previewHeight) > PicturePixelLimit) {
        fprintf(out,
                "quindral-convert: %s/map.txt asks for previews of %d x %d, larger than the converter takes (%u "
                "million pixels)\n",
                balls.c_str(), Catalogue.previewWidth, Catalogue.previewHeight, PicturePixelLimit >> 20);
        releaseBallCatalogue();
        return ExitNoCatalogue;
    }

    Run run{options,
            loader,
            static_cast<uint32_t>(Catalogue.previewWidth),
            static_cast<uint32_t>(Catalogue.previewHeight),
            out,
            Tally(),
            {}};
    fprintf(out, "quindral-convert: %s: %s, previews %s%s\n", balls.c_str(),
            plural(static_cast<uint32_t>(Catalogue.ballCount), "ball", "balls").c_str(),
            sizeText(run.previewWidth, run.previewHeight).c_str(),
            options.dryRun ? " (dry run: nothing is written)" : "");

    const std::vector<std::u16string> ballsPieces = {u"GDB", u"balls"};
    // Balls are numbered from 1 in folderNames; a ball with no folder name is skipped and not
    // counted.
    for (int32_t n = 1; n <= Catalogue.ballCount; ++n) {
        const char16_t* folder = Catalogue.folderNames[n];
        if (!folder)
            continue;
        std::vector<std::u16string> path = ballsPieces;
        const std::vector<std::u16string> inside = folderPieces(folder);
        path.insert(path.end(), inside.begin(), inside.end());
        Job job;
        // The folder is looked up as a folder and the preview.png inside it as a file, each piece
        // matched by name as Windows would match it.
        job.folder = findLikeWindows(loader, path, true);
        path.push_back(u"preview.png");
        job.file = findLikeWindows(loader, path, false);
        // The shown path uses '/' throughout; an empty folder name shows as GDB/balls itself.
        std::string shownFolder = toUtf8(folder, text16Length(folder));
        for (char& c : shownFolder)
            c = c == '\\' ? '/' : c;
        job.shownFolder = "GDB/balls" + (shownFolder.empty() ? std::string() : "/" + shownFolder);
        job.shown = job.shownFolder + "/preview.png";
        job.who = "ball " + std::to_string(n);
        job.original = "preview.orig.png";
        convertPicture(run, job);
    }
    // The random entry's picture lies in GDB/balls itself. It is handled after every ball, so the
    // duplicate set also catches a ball that names it.
    Job random;
    random.folder = findLikeWindows(loader, ballsPieces, true);
    random.file = findLikeWindows(loader, {u"GDB", u"balls", u"ball_random.png"}, false);
    random.shownFolder = "GDB/balls";
    random.shown = "GDB/balls/ball_random.png";
    random.who = "random entry";
    random.original = "ball_random.orig.png";
    convertPicture(run, random);
    releaseBallCatalogue();

    const Tally& t = run.tally;
    std::string summary = plural(t.pictures, "picture", "pictures") + ": ";
    summary += std::to_string(t.converted) + (options.dryRun ? " to convert" : " converted");
    summary += ", " + std::to_string(t.good) + " converting already";
    if (t.missing > 0)
        summary += ", " + std::to_string(t.missing) + " missing";
    if (t.failed > 0)
        summary += ", " + std::to_string(t.failed) + " failed";
    fprintf(out, "%s%s\n", summary.c_str(), options.dryRun ? " (dry run: nothing was written)" : "");
    // Missing or failed pictures give status 1 even when others were converted.
    return t.missing > 0 || t.failed > 0 ? ExitSomeFailed : ExitDone;
}

}  // namespace

int runConvert(const std::vector<std::string>& args, FILE* out) {
    Options options;
    const int parsed = parseOptions(args, &options);
    if (parsed != 0) {
        // parseOptions gives 2 for help, printed to out with status 0, and 1 for a usage error,
        // printed to stderr with status 3.
        usage(parsed == 2 ? out : stderr);
        return parsed == 2 ? ExitDone : ExitUsage;
    }
    int status = ExitSomeFailed;
    try {
        status = convertFolder(options, out);
    } catch (const std::exception& e) {
        // A file name that is not valid text, or memory running out.
        fprintf(out, "quindral-convert: stopped: %s\n", e.what());
        // The catalogue may still be loaded when the exception struck, so it is released here too.
        releaseBallCatalogue();
        status = ExitSomeFailed;
    }
    // Flushed so that every line is out before the status is returned.
    fflush(out);
    return status;
}
