/*
 * Decides from an output name alone whether a picture goes to standard output or to a file, and in
 * which format. BMP is both a real choice and the fallback for unknown extensions, so
 * output_target_of looks at the extension again to tell a wanted BMP from a silent substitute,
 * which it refuses or warns about.
 */
#include "output_format.h"

#include <cctype>
#include <filesystem>

#include "error.h"

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// As the file system library splits names: "dir.png/out" and ".png" have none.
std::string extension_of(const std::string& path) {
    return lower(std::filesystem::path(path).extension().string());
}

// Extensions of image formats that are read elsewhere but not written here: a picture
// under such a name would be a BMP in disguise.
const char* const kOtherImageExtensions[] = {
    ".webp", ".gif",  ".avif", ".heic", ".heif", ".jxl", ".jp2", ".j2k", ".jpx", ".jpf",
    ".ppm",  ".pgm",  ".pbm",  ".pnm",  ".pam",  ".pfm", ".exr", ".hdr", ".ico", ".cur",
    ".icns", ".tga",  ".psd",  ".xcf",  ".svg",  ".qoi", ".dds", ".dng", ".raw", ".jfif",
    ".jpe",  ".apng", ".xpm",  ".xbm",  ".pcx",  ".sgi", ".ras", ".emf", ".wmf"};

}  // namespace

OutputFormat output_format_of(const std::string& path) {
    const std::string extension = extension_of(path);
    if (extension == ".png") return OutputFormat::PNG;
    if (extension == ".tif" || extension == ".tiff") return OutputFormat::TIFF;
    if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::JPEG;
    return OutputFormat::BMP;
}

OutputTarget output_target_of(const std::string& path) {
    OutputTarget target;
    if (path == "-") {
        target.standard_output = true;
        return target;
    }
    // The first colon counts and exactly ":-" must follow it, so "a:b:-" is taken as a file name.
    const std::size_t colon = path.find(':');
    if (colon != std::string::npos && path.substr(colon) == ":-") {
        // As the format of a name "x.<prefix>".
        const std::string name = "x." + lower(path.substr(0, colon));
        // An unknown prefix also maps to BMP, so "bmp" has to be recognised by its extension.
        // "PNG:-" becomes "x.png" and matches, while "gif:-" falls through and is handled as a
        // file name.
        if (extension_of(name) == ".bmp" || output_format_of(name) != OutputFormat::BMP) {
            target.standard_output = true;
            target.format = output_format_of(name);
            return target;
        }
    }
    target.format = output_format_of(path);
    const std::string extension = extension_of(path);
    if (target.format != OutputFormat::BMP || extension.empty() || extension == ".bmp")
        return target;
    for (const char* other : kOtherImageExtensions)
        if (extension == other)
            throw Error("Error writing file " + path,
                        "'" + extension +
                            "' names an image format this tool does not write (it writes .bmp, "
                            ".png, .tif, .tiff, .jpg and .jpeg)");
    // Reached by a name such as "scan.xyz": the target stays valid as a BMP, and the caller gets
    // the warning text to show.
    target.warning = "writing BMP to '" + path +
                     "': unknown extension (.png, .tif, .tiff, .jpg, .jpeg write those formats)";
    return target;
}

const char* format_name(OutputFormat format) {
    switch (format) {
        case OutputFormat::PNG:
            return "PNG";
        case OutputFormat::TIFF:
            return "TIFF";
        case OutputFormat::JPEG:
            return "JPEG";
        case OutputFormat::BMP:
            break;
    }
    return "BMP";
}
