// Lays out a captured Linux system (a manifest of tests/linux/roots) in a
// folder, so the tool or a broker can serve it by hand:
//
//   nexa_lay_tree tests/linux/roots/lab.tree lab-root
//   nexa-cim --host linux:lab-root ein NEXA_SCSIDevice

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/support/SystemTree.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nexa_lay_tree MANIFEST FOLDER\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "nexa_lay_tree: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream manifest;
    manifest << in.rdbuf();
    try {
        std::filesystem::create_directories(argv[2]);
        nexa::test::writeSystemTree(manifest.str(), argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "nexa_lay_tree: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
