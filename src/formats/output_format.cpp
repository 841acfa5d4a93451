#include "output_format.h"

#include <cctype>
#include <filesystem>

OutputFormat output_format_of(const std::string& path) {
    // As the file system library splits names: "dir.png/out" and ".png" have none.
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") return OutputFormat::PNG;
    if (extension == ".tif" || extension == ".tiff") return OutputFormat::TIFF;
    if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::JPEG;
    return OutputFormat::BMP;
}
