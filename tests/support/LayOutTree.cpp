// Lays out a system tree manifest in a folder, for the integration scripts
// that point a real broker at a Linux host read from a test tree.
//   nexa_lay_out_tree MANIFEST FOLDER
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "SystemTree.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MANIFEST FOLDER\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        nexa::test::writeSystemTree(text.str(), argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
