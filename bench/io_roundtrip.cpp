// Loads a picture and saves it again through the tool's own I/O, in the format the
// output's name asks for: the read + write jobs of the whole-process benchmark.
//
//   io_roundtrip <in> <out>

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
