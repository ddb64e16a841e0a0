#pragma once
// What nexa-cim does differently on a terminal: the table fits its width
// and an answer longer than its height goes through the user's pager.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nexa::tool {

struct TerminalSize {
    std::size_t columns = 0;
    std::size_t rows = 0;
};

// The size of the terminal on `fd`; nothing when `fd` is no terminal. A
// terminal that tells no size counts as 80 by 24.
std::optional<TerminalSize> terminalSize(int fd);

// The pager to run: PAGER's value split on blanks (no shell), "less -FRX"
// when it is unset; none when it is set empty.
std::vector<std::string> pagerCommand(const char* pager);

// Writes `text` to standard output, through `pager` when it has more lines
// than `rows` less one (the prompt's); straight when the pager cannot start.
void showPaged(const std::string& text, std::size_t rows, const std::vector<std::string>& pager, std::ostream& out);

}  // namespace nexa::tool
