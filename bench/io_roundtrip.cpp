// Loads a BMP and saves it again through the tool's own I/O: the "read + write only"
// job of the whole-process benchmark.
//
//   io_roundtrip <in.bmp> <out.bmp>

#include <exception>
#include <iostream>

#include "io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: io_roundtrip <in.bmp> <out.bmp>\n";
        return 2;
    }
    try {
        save_image(load_image(argv[1]), argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "io_roundtrip: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
