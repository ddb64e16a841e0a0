#pragma once
// Lays out a folder that looks like a Linux system's "/" from a manifest, so
// tests and benchmarks can point the Linux host reader at it. A manifest is
// text, a line each:
//
//   # a comment
//   @ /sys/devices/pci0000:00/0000:04:00.0/host1   following relative paths are under this folder
//   fc_host/host1/port_name = 0x21000024ff5a3b10    a file holding the text and a line end
//   /sys/class/fc_host/host1 -> fc_host/host1       a link; the target is given from "/" or from the @ folder,
//                                                   and written relative, so the tree can move
//   /proc/self/mountinfo <<END                      a file of the lines up to END, each with a line end
//   ...
//   END
//   queue/                                          an empty folder
//
// A malformed line throws std::invalid_argument naming the line.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nexa::test {

inline void writeSystemTree(std::string_view manifest, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::string at = "/";
    auto absolute = [&](std::string_view path) {
        fs::path p = path.starts_with('/') ? fs::path(path) : fs::path(at) / path;
        return p.lexically_normal();
    };
    auto inRoot = [&](const fs::path& p) { return root / p.relative_path(); };
    auto writeFile = [&](const fs::path& p, const std::string& text) {
        fs::create_directories(inRoot(p).parent_path());
        std::ofstream out(inRoot(p), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::invalid_argument("cannot write " + p.string());
    };
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    auto nextLine = [&](std::string_view& line) {
        if (start >= manifest.size()) return false;
        std::size_t end = manifest.find('\n', start);
        if (end == std::string_view::npos) end = manifest.size();
        line = manifest.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        return true;
    };
    std::string_view line;
    while (nextLine(line)) {
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with("@ ")) {
            at = std::string(line.substr(2));
            continue;
        }
        if (auto arrow = line.find(" -> "); arrow != std::string_view::npos) {
            const fs::path link = absolute(line.substr(0, arrow));
            const fs::path target = absolute(line.substr(arrow + 4));
            fs::create_directories(inRoot(link).parent_path());
            fs::create_symlink(target.lexically_relative(link.parent_path()), inRoot(link));
            continue;
        }
        if (auto equals = line.find(" = "); equals != std::string_view::npos) {
            writeFile(absolute(line.substr(0, equals)), std::string(line.substr(equals + 3)) + "\n");
            continue;
        }
        if (line.ends_with("/") && line.find(' ') == std::string_view::npos) {
            fs::create_directories(inRoot(absolute(line)));
            continue;
        }
        if (auto here = line.find(" <<"); here != std::string_view::npos) {
            const std::string_view marker = line.substr(here + 3);
            const std::size_t first = lineNumber;
            std::string text;
            std::string_view body;
            bool closed = false;
            while (nextLine(body)) {
                if (body == marker) {
                    closed = true;
                    break;
                }
                text.append(body).push_back('\n');
            }
            if (!closed) throw std::invalid_argument("manifest line " + std::to_string(first) + ": no end marker");
            writeFile(absolute(line.substr(0, here)), text);
            continue;
        }
        throw std::invalid_argument("manifest line " + std::to_string(lineNumber) + ": " + std::string(line));
    }
}

}  // namespace nexa::test
