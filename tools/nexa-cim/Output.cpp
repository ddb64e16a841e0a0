/*
 * Turns broker answers, whether instances or object paths, into the text nexa-cim prints. The
 * output is a JSON array, MOF with each instance behind a comment holding its path, or a grid of
 * cells. For the grid, alignedTable pads it into columns and csvTable writes it as CSV.
 * renderInstances and renderPaths first settle the column names, add a leading "class" column when
 * classes differ, and fill every cell through cellText. A caller's TableLayout steers headings,
 * screen width and default columns, and afterwards holds in cutCells how many cells alignedTable
 * shortened.
 */
#include "tools/nexa-cim/Output.h"

#include "tools/nexa-cim/Render.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace nexa::tool {

namespace {

// The keys are exactly the values CLI::IsMember admits for --output; outputFormat falls back to
// MOF or JSON for any other text, including the empty default.
const std::map<std::string, OutputFormat> kFormats{
    {"mof", OutputFormat::Mof}, {"json", OutputFormat::Json}, {"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}};

// The text of one element: strings and references bare, the rest as MOF.
std::string scalarCell(const broker::Value& value) {
    // A NULL scalar and a NULL array element both become empty text, so an array ["a", NULL, "b"]
    // reads "a, , b".
    if (value.isNull) return "";
    if (const auto* text = std::get_if<std::string>(&value.data)) return *text;
    if (const auto* path = std::get_if<std::shared_ptr<const broker::ObjectPath>>(&value.data))
        return *path ? (*path)->toString() : "";
    if (const auto* time = std::get_if<broker::DateTime>(&value.data)) return time->toCimText();
    return mofValue(value);
}

// Control characters as escapes, for a cell or a comment line: the log's
// escapes, so a text reads the same in both.
std::string printable(std::string_view text) { return escapeControls(std::string(text)); }

// Characters a terminal shows, for alignment: UTF-8 continuation bytes add none.
std::size_t displayWidth(std::string_view text) {
    // Counts every byte not of the form 10xxxxxx, so "é" (bytes C3 A9) counts as one character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Keeps the first spelling and position of a name and drops later ones that differ only in case,
// so "Name" then "NAME" gives one column headed "Name".
void addName(std::vector<std::string>& names, const std::string& name) {
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return broker::equalsNoCase(n, name); });
    if (!known) names.push_back(name);
}

// A first "class" column, when the answer holds more than one class.
template <typename Items, typename ClassOf>
bool mixedClasses(const Items& items, ClassOf classOf) {
    // Compares every class with the first one, ignoring case; on an empty range the lambda never
    // runs, so front() is never touched.
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return !broker::equalsNoCase(classOf(item), classOf(items.front())); });
}

std::string asRows(const std::vector<std::vector<std::string>>& rows, OutputFormat format, TableLayout* layout) {
    // Only Csv goes to the CSV writer; Table goes to alignedTable, the only writer that can raise
    // layout->cutCells.
    return format == OutputFormat::Csv ? csvTable(rows, layout) : alignedTable(rows, layout);
}

// The keys every instance of a keyed class carries, the same in each row.
bool fixedKey(std::string_view name) {
    return broker::equalsNoCase(name, "CreationClassName") || broker::equalsNoCase(name, "SystemCreationClassName") ||
           broker::equalsNoCase(name, "SystemName");
}

// Looked up by exact, case-sensitive class name; renderInstances gives a class without a list here
// its properties minus the fixed keys.
const std::map<std::string, std::vector<std::string>, std::less<>>& columnLists() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> lists{
        {"NEXA_FCAdapter", {"DeviceID", "HostPortName", "PortState", "PortSpeed", "Vendor", "Model", "DriverName",
                            "FirmwareVersion"}},
        {"NEXA_FCoEAdapter", {"DeviceID", "HostPortName", "PortState", "PortSpeed", "Vendor", "Model",
                              "DriverName", "FirmwareVersion"}},
        {"NEXA_SCSIAdapter", {"DeviceID", "Vendor", "Model", "DriverName", "DriverVersion"}},
        {"NEXA_SCSIDevice", {"DeviceID", "Vendor", "Model", "Size", "Status", "AdapterDeviceID", "MultipathPlugin"}},
        {"NEXA_SCSILocalDevice", {"DeviceID", "Vendor", "Model", "Size", "IsSSD", "Status", "AdapterDeviceID"}},
        {"NEXA_SCSIPath", {"RuntimeName", "Device", "Adapter", "PathState", "Transport", "TargetIdentifier"}},
        {"NEXA_Datastore", {"VolumeName", "Type", "BlockSize", "TotalBlocks", "BlocksUsed", "ExtentDisks"}},
        {"NEXA_SCSILocalDeviceSMART", {"InstanceID", "HealthStatus.Value", "DriveTemperature.Value",
                                       "PoweronHours.Value", "MediaWearoutIndicator.Value",
                                       "ReallocatedSectorCount.Value"}},
    };
    // Built once on first call and shared by every later lookup.
    return lists;
}

// Cut to `width` characters, the last one "~" when anything was cut off.
std::string cutTo(const std::string& cell, std::size_t width) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(cell[i]) & 0xC0) != 0x80;
        // Stops where the width-th character would start, leaving room for the mark: "ABCDEFGH"
        // cut to 6 copies "ABCDE", and with the "~" it is six characters wide.
        if (starts && ++shown == width) break;
        out += cell[i];
    }
    // alignedTable calls this only for cells wider than `width`, so the mark always stands for
    // dropped text.
    return out + "~";
}

}  // namespace

void addOutputOptions(CLI::App& app, OutputOptions& options, CLI::Option* json) {
    auto* output = app.add_option("-o,--output", options.format,
                                  "mof (default), json, table (the chosen properties, one row per instance) or csv")
                       ->option_text("FORMAT")
                       ->check(CLI::IsMember({"mof", "json", "table", "csv"}));
    // With --json defined too, CLI11 rejects a command line giving both, so outputFormat never
    // sees them disagree.
    if (json) output->excludes(json);
    app.add_flag("--count", options.count, "print only the number of instances or paths answered");
}

OutputFormat outputFormat(const OutputOptions& options, bool json) {
    if (const auto found = kFormats.find(options.format); found != kFormats.end()) return found->second;
    // Reached for the empty default, when no --output was given.
    return json ? OutputFormat::Json : OutputFormat::Mof;
}

std::string cellText(const broker::Value& value) {
    // A NULL array is one empty cell, not a list of empty elements.
    if (!value.isArray || value.isNull) return scalarCell(value);
    std::string out;
    const auto& elements = value.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? ", " : "") + scalarCell(elements[i]);
    return out;
}

namespace {

// A decimal number as the properties print: sign, digits, fraction, exponent.
bool isNumber(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    // Accepts "-12", "3.5" and "1e-3"; refuses "1.", ".5", "-" and "1e", because each part after a
    // sign, point or e needs at least one digit.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (!digits()) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (!digits()) return false;
    }
    // Anything trailing the number, as in "12px", makes the text a non-number.
    return i == text.size();
}

// A spreadsheet takes a cell that starts so for a formula. Numbers stay as
// they are, so that a negative value is still a number there.
bool startsAFormula(std::string_view text) {
    // Thus "-5" stays a plain field, while "-foo", "=SUM(A1)" and "@x" count as formulas.
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
           !isNumber(text);
}

}  // namespace

std::string csvField(std::string_view text) {
    const bool formula = startsAFormula(text);
    const bool quoted = formula || text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) return std::string(text);
    // A formula gets an apostrophe just inside the opening quote, so -foo is written as "'-foo"
    // and a spreadsheet shows it as text.
    std::string out = formula ? "\"'" : "\"";
    for (char c : text) {
        // Inner quotes are doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string csvTable(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            out += csvField(row[i]);
        }
        out += "\n";
    }
    return out;
}

std::string csvTable(const std::vector<std::vector<std::string>>& rows, const TableLayout* layout) {
    // Without a layout, with headings on, or with no rows, the header row is written like any
    // other.
    if (!layout || layout->headings || rows.empty()) return csvTable(rows);
    // Otherwise the first row, the header, is left out and only data rows are written.
    return csvTable(std::vector<std::vector<std::string>>(rows.begin() + 1, rows.end()));
}

std::vector<std::string> defaultColumns(const std::string& className) {
    const auto found = columnLists().find(className);
    // Returns a copy, so a caller may change the list freely.
    return found == columnLists().end() ? std::vector<std::string>{} : found->second;
}

std::string alignedTable(const std::vector<std::vector<std::string>>& rows, TableLayout* layout) {
    if (rows.empty()) return "";
    std::vector<std::vector<std::string>> cells;
    // The header row fixes the column count; cells past it in later rows are dropped by the loop
    // below.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    const bool headings = !layout || layout->headings;
    for (const auto& row : rows) {
        // Skipping by address drops just the header row when headings are off.
        if (!headings && &row == &rows.front()) continue;
        auto& shown = cells.emplace_back();
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            // Escaping happens before measuring, so widths count the escaped text as the terminal
            // shows it.
            shown.push_back(printable(row[i]));
            widths[i] = std::max(widths[i], displayWidth(shown.back()));
        }
    }
    if (layout && layout->width > 0) {
        // Narrow the widest columns first, down to a width that still
        // shows a name's start.
        constexpr std::size_t kNarrowest = 6;
        const auto total = [&] {
            // Two blanks separate each adjacent pair of columns.
            std::size_t sum = 2 * (widths.size() - 1);
            for (std::size_t width : widths) sum += width;
            return sum;
        };
        // Each pass shrinks the widest column just enough to fit, but not below the next widest
        // column or 6. Example: widths 10, 30, 20 on a 40-wide screen (total 64). First 30 becomes
        // 20, then the first 20 becomes 10, then the other 20 becomes 16, giving 10+10+16+4 = 40.
        while (total() > layout->width) {
            const auto widest = std::max_element(widths.begin(), widths.end());
            // When every column is already 6 or narrower, the table is left wider than the screen.
            if (*widest <= kNarrowest) break;
            std::size_t next = kNarrowest;
            for (std::size_t width : widths)
                if (width < *widest) next = std::max(next, width);
            *widest = std::max(next, *widest - std::min(*widest, total() - layout->width));
            *widest = std::max(*widest, kNarrowest);
        }
        // Only cells wider than their column's final width are cut, and each one counts in
        // cutCells.
        for (auto& row : cells)
            for (std::size_t i = 0; i < row.size(); ++i)
                if (displayWidth(row[i]) > widths[i]) {
                    row[i] = cutTo(row[i], widths[i]);
                    ++layout->cutCells;
                }
    }
    if (headings) {
        std::vector<std::string> rule;
        for (std::size_t width : widths) rule.emplace_back(width, '-');
        // The rule goes right after the header row, one run of dashes per column width.
        cells.insert(cells.begin() + 1, rule);
    }
    std::string out;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Cut cells never exceed their column width, so the padding count cannot go negative;
            // the last cell gets no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - displayWidth(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string renderInstances(const std::vector<broker::Instance>& instances, OutputFormat format,
                            const std::vector<std::string>* columns, TableLayout* layout) {
    if (format == OutputFormat::Json) {
        Json array = Json::array();
        for (const auto& instance : instances) array.push_back(jsonInstance(instance));
        return dumpJson(array) + "\n";
    }
    if (format == OutputFormat::Mof) {
        std::string out;
        for (std::size_t i = 0; i < instances.size(); ++i)
            out += (i ? "\n// " : "// ") + printable(instances[i].path.toString()) + "\n" + mofInstance(instances[i]);
        return out;
    }
    // Table and CSV print nothing for an empty answer, not even a header.
    if (instances.empty()) return "";
    std::vector<std::string> names;
    if (columns && !columns->empty()) {
        // A user's list keeps its order but loses duplicates that differ only in case.
        for (const auto& name : *columns) addName(names, name);
    } else if (columns) {
        // Keys only were asked for.
        for (const auto& [name, value] : instances.front().path.keys) addName(names, name);
    } else {
        for (const auto& instance : instances)
            for (const auto& [name, value] : instance.properties) addName(names, name);
    }
    const bool mixed = mixedClasses(instances, [](const broker::Instance& i) { return i.path.className; });
    // Default columns apply only when no list was given at all. A single class with its own list
    // uses that list; otherwise the fixed keys are dropped from the collected names.
    if (!columns && layout && layout->defaultColumns) {
        const std::vector<std::string> useful = mixed ? std::vector<std::string>{}
                                                      : defaultColumns(instances.front().path.className);
        if (!useful.empty())
            names = useful;
        else
            std::erase_if(names, [](const std::string& name) { return fixedKey(name); });
    }
    std::vector<std::vector<std::string>> rows(1);
    if (mixed) rows[0].push_back("class");
    rows[0].insert(rows[0].end(), names.begin(), names.end());
    for (const auto& instance : instances) {
        auto& row = rows.emplace_back();
        if (mixed) row.push_back(instance.path.className);
        for (const auto& name : names) {
            const broker::Value* value = instance.property(name);
            // A name that is no property falls back to the path's key, which is how a keys-only
            // list fills its cells.
            if (!value) value = instance.path.key(name);
            // A name found in neither place gives an empty cell.
            row.push_back(value ? cellText(*value) : "");
        }
    }
    return asRows(rows, format, layout);
}

std::string renderPaths(const std::vector<broker::ObjectPath>& paths, OutputFormat format, TableLayout* layout) {
    if (format == OutputFormat::Json) {
        Json array = Json::array();
        for (const auto& path : paths) array.push_back(path.toString());
        return dumpJson(array) + "\n";
    }
    if (format == OutputFormat::Mof) {
        std::string out;
        // Paths in MOF are one escaped path per line, with no comment lines.
        for (const auto& path : paths) out += printable(path.toString()) + "\n";
        return out;
    }
    if (paths.empty()) return "";
    std::vector<std::string> names;
    // Columns are the union of every path's keys in first-seen order, so paths of different
    // classes share one table.
    for (const auto& path : paths)
        for (const auto& [name, value] : path.keys) addName(names, name);
    // There is no per-class list for paths; default columns only drop the fixed keys.
    if (layout && layout->defaultColumns) std::erase_if(names, [](const std::string& name) { return fixedKey(name); });
    const bool mixed = mixedClasses(paths, [](const broker::ObjectPath& p) { return p.className; });
    std::vector<std::vector<std::string>> rows(1);
    if (mixed) rows[0].push_back("class");
    rows[0].insert(rows[0].end(), names.begin(), names.end());
    for (const auto& path : paths) {
        auto& row = rows.emplace_back();
        if (mixed) row.push_back(path.className);
        for (const auto& name : names) {
            const broker::Value* value = path.key(name);
            // A path lacking a key gets an empty cell in that column.
            row.push_back(value ? cellText(*value) : "");
        }
    }
    return asRows(rows, format, layout);
}

}  // namespace nexa::tool
