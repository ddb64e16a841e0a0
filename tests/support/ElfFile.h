#pragma once
// What the dynamic loader reads from a 64-bit ELF file: the symbols it exports
// and the entries of its dynamic section. Reads are bounds-checked, so a
// truncated or foreign file throws instead of reading past the image.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexa::test {

class ElfFile {
public:
    explicit ElfFile(const std::string& path) : path_(path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) throw std::runtime_error("cannot read " + path);
        image_.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        if (!in.read(image_.data(), static_cast<std::streamsize>(image_.size())))
            throw std::runtime_error("cannot read " + path);
        const auto header = read<Elf64_Ehdr>(0);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
            throw std::runtime_error(path + " is not a 64-bit ELF file");
        for (std::size_t i = 0; i < header.e_shnum; ++i)
            sections_.push_back(read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr)));
    }

    // Names of the symbols the file defines and exports.
    std::set<std::string> exportedSymbols() const {
        std::set<std::string> names;
        for (const auto& section : sections_) {
            if (section.sh_type != SHT_DYNSYM) continue;
            const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
            for (std::size_t i = 1; i < count; ++i) {  // entry 0 is the null symbol
                const auto symbol = read<Elf64_Sym>(section.sh_offset + i * sizeof(Elf64_Sym));
                const int binding = ELF64_ST_BIND(symbol.st_info);
                if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
                names.insert(string(section.sh_link, symbol.st_name));
            }
        }
        return names;
    }

    // The text of every dynamic entry with this tag (DT_RUNPATH, DT_RPATH,
    // DT_NEEDED, ...), in file order.
    std::vector<std::string> dynamicStrings(Elf64_Sxword tag) const {
        std::vector<std::string> texts;
        for (const auto& section : sections_) {
            if (section.sh_type != SHT_DYNAMIC) continue;
            const std::size_t count = section.sh_size / sizeof(Elf64_Dyn);
            for (std::size_t i = 0; i < count; ++i) {
                const auto entry = read<Elf64_Dyn>(section.sh_offset + i * sizeof(Elf64_Dyn));
                if (entry.d_tag == DT_NULL) break;
                if (entry.d_tag == tag) texts.push_back(string(section.sh_link, entry.d_un.d_val));
            }
        }
        return texts;
    }

private:
    template <class T>
    T read(std::size_t offset) const {
        if (offset > image_.size() || image_.size() - offset < sizeof(T))
            throw std::runtime_error(path_ + ": read past the end of the file");
        T value{};
        std::memcpy(&value, image_.data() + offset, sizeof(T));
        return value;
    }

    // The NUL-terminated string at `index` of the string table in section `table`.
    std::string string(std::size_t table, std::size_t index) const {
        if (table >= sections_.size()) throw std::runtime_error(path_ + ": no string table " + std::to_string(table));
        const Elf64_Shdr& strings = sections_[table];
        if (strings.sh_offset > image_.size() || image_.size() - strings.sh_offset < strings.sh_size ||
            index >= strings.sh_size)
            throw std::runtime_error(path_ + ": string outside its table");
        const char* begin = image_.data() + strings.sh_offset + index;
        const void* end = std::memchr(begin, '\0', strings.sh_size - index);
        if (end == nullptr) throw std::runtime_error(path_ + ": unterminated string");
        return std::string(begin, static_cast<const char*>(end));
    }

    std::string path_;
    std::vector<char> image_;
    std::vector<Elf64_Shdr> sections_;
};

}  // namespace nexa::test
