#pragma once
// How nexa-cim prints an answer of instances or object paths for people and
// for other programs: MOF (each instance behind its path as a comment), JSON,
// an aligned table of the chosen properties, or CSV; or only their count.

#include "broker/Value.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nexa::tool {

enum class OutputFormat { Mof, Json, Table, Csv };

struct OutputOptions {
    std::string format;  // empty: MOF, or JSON with --json
    bool count = false;
};

// Adds --output FORMAT and --count to `app`; `json` is the --json flag, which
// --output must not contradict.
void addOutputOptions(CLI::App& app, OutputOptions& options, CLI::Option* json);

// The chosen format: --output, else JSON with --json, else MOF.
OutputFormat outputFormat(const OutputOptions& options, bool json);

// How a table is laid out beyond its cells.
struct TableLayout {
    bool headings = true;
    // The screen's width: longer cells are cut, ending in "~"; 0: no limit.
    std::size_t width = 0;
    // Without a property list, the class's useful columns (a list per
    // class; for others every property but the three fixed keys), as a
    // person at a terminal wants them first.
    bool defaultColumns = false;
    // Set by the rendering: how many cells were cut.
    std::size_t cutCells = 0;
};

// One instance answer. `columns`: the property list the user asked for
// (null: every property the instances carry, in the order they first come).
std::string renderInstances(const std::vector<broker::Instance>& instances, OutputFormat format,
                            const std::vector<std::string>* columns, TableLayout* layout = nullptr);
// One path answer; the table and CSV have a column per key.
std::string renderPaths(const std::vector<broker::ObjectPath>& paths, OutputFormat format,
                        TableLayout* layout = nullptr);

// The columns a terminal's table starts with for `className`; empty for a
// class without its own list.
std::vector<std::string> defaultColumns(const std::string& className);

// A value as one table or CSV cell: no quotes around strings, array elements
// separated by ", ", empty for NULL.
std::string cellText(const broker::Value& value);
// RFC 4180: quoted when it holds a comma, a quote, a line break or edge blanks.
std::string csvField(std::string_view text);
// Rows of cells, the first the header, as CSV lines.
std::string csvTable(const std::vector<std::vector<std::string>>& rows);
// Rows of cells, the first the header, in columns two blanks apart with a
// rule under the header; control characters written as escapes so that no
// cell breaks a line or the terminal.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, TableLayout* layout = nullptr);
// The same with `layout`'s headings choice, as CSV.
std::string csvTable(const std::vector<std::vector<std::string>>& rows, const TableLayout* layout);

}  // namespace nexa::tool
