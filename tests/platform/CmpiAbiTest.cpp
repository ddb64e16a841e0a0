// Holds platform/cmpi/NexaCmpi.h to the x86_64 ABI fact table, as seen by
// both the C++ and the C compiler. The compiled side comes from
// CmpiAbiFacts.inc, generated from the same table; the expected side is read
// from the table at run time, so a table edit without a rebuild shows up too.
#include "CmpiAbiRow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The same generated rows as nexaAbiRowsC, evaluated by the C++ compiler.
const NexaAbiRow kRowsCxx[] = {
#include "CmpiAbiFacts.inc"
};

// One table line: its line number for messages, then the first six columns in order.
struct Fact {
  int line = 0;
  std::string kind, group, name, offset, size, cell;
};

using Key = std::tuple<std::string, std::string, std::string>;

// Every tab ends a column, so n tabs give n + 1 columns and empty columns are kept: "a\t\tb" gives
// a, "", b. The last substr, with tab at npos, takes the rest of the line.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

// The 2.0 rows of the table, with the commentary cut off each cell.
std::vector<Fact> loadFacts(const std::string& path) {
  // The header line and empty lines are skipped, and a trailing CR is stripped. A wrong column
  // count fails the test but reading continues. A file that cannot be opened yields no facts,
  // which the assertion in expectMatches catches.
  std::ifstream in(path);
  std::vector<Fact> facts;
  std::string line;
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineno == 1 || line.empty()) continue;
    const auto cols = splitTabs(line);
    if (cols.size() != 7) {
      ADD_FAILURE() << path << " line " << lineno << ": expected 7 columns, found " << cols.size();
      continue;
    }
    // Only rows whose seventh column is exactly "2.0" are kept.
    if (cols[6] != "2.0") continue;
    Fact f{lineno, cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]};
    if (const auto note = f.cell.find(" | note:"); note != std::string::npos) f.cell.resize(note);
    facts.push_back(std::move(f));
  }
  return facts;
}

// An empty cell yields nullopt, so it never equals a compiled value; non-numeric text makes stoll
// throw.
std::optional<long long> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::stoll(text);
}

// "(size 8, align 8)" in a typedef cell.
std::optional<long long> alignIn(const std::string& cell) {
  // For "(size 8, align 8)", skipping the 8 characters of ", align " leaves "8)", and stoll stops
  // at the parenthesis, giving 8.
  const auto at = cell.find(", align ");
  if (at == std::string::npos) return std::nullopt;
  return number(cell.substr(at + 8));
}

// '"CMPIPrincipal" (string)' -> CMPIPrincipal
std::string quoted(const std::string& cell) {
  // Yields an empty string unless the cell has two quotes.
  const auto open = cell.find('"');
  const auto close = cell.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) return {};
  return cell.substr(open + 1, close - open - 1);
}

class CmpiAbi : public ::testing::Test {
 protected:
  static const std::vector<Fact>& facts() {
    // The table is read once and shared by all tests in the process.
    static const std::vector<Fact> loaded = loadFacts(NEXA_CMPI_ABI_FACTS);
    return loaded;
  }

  // Checks both directions. Each 2.0 fact needs a compiled row with equal values, and each
  // compiled row must still be a 2.0 fact. Compiled rows are keyed by kind, group and name, so a
  // later duplicate replaces an earlier one.
  static void expectMatches(const NexaAbiRow* rows, std::size_t count, const char* view) {
    ASSERT_FALSE(facts().empty()) << "no 2.0 rows read from " << NEXA_CMPI_ABI_FACTS;
    std::map<Key, const NexaAbiRow*> compiled;
    for (std::size_t i = 0; i < count; ++i) compiled[{rows[i].kind, rows[i].group, rows[i].name}] = &rows[i];

    std::set<Key> seen;
    for (const Fact& f : facts()) {
      const Key key{f.kind, f.group, f.name};
      seen.insert(key);
      std::ostringstream where;
      where << "table line " << f.line << ": " << f.kind << ' ' << f.group
            << (f.name.empty() ? "" : ".") << f.name << " (" << view << " view)";
      const auto it = compiled.find(key);
      if (it == compiled.end()) {
        ADD_FAILURE() << where.str() << ": not checked by the build; rebuild to regenerate the rows";
        continue;
      }
      expectRow(f, *it->second, where.str());
    }
    for (const auto& [key, row] : compiled) {
      EXPECT_TRUE(seen.count(key)) << "row of line " << row->line << " (" << row->kind << ' ' << row->group
                                   << '.' << row->name << ") is no longer a 2.0 row of the table";
    }
  }

  static void expectRow(const Fact& f, const NexaAbiRow& r, const std::string& where) {
    // A macro the header lacks is reported once instead of being compared field by field.
    if (r.text != nullptr && std::string(r.text) == "undefined") {
      ADD_FAILURE() << where << ": the header does not define it";
      return;
    }
    if (f.kind == "struct") {
      EXPECT_EQ(number(f.size), r.a) << where << ": sizeof";
      EXPECT_EQ(number(f.cell), r.b) << where << ": alignof";
    } else if (f.kind == "member") {
      EXPECT_EQ(number(f.offset), r.a) << where << ": offsetof";
      EXPECT_EQ(number(f.size), r.b) << where << ": sizeof";
      // c is 1 only when the compiled member had the declared type.
      EXPECT_EQ(1, r.c) << where << ": declared type is not " << f.cell;
    } else if (f.kind == "const" && f.group == "context entry name") {
      ASSERT_NE(nullptr, r.text) << where;
      EXPECT_EQ(quoted(f.cell), r.text) << where << ": entry name";
    } else if (f.kind == "const") {
      const auto value = number(f.cell);
      EXPECT_EQ(value, r.a) << where << ": value";
      // c holds the value after conversion to the carrying type, so a truncated constant differs
      // here.
      EXPECT_EQ(value, r.c) << where << ": value does not survive conversion to the " << f.group << " type";
      if (!f.size.empty()) {
        EXPECT_EQ(number(f.size), r.b) << where << ": size of the carrying type";
      }
    } else if (f.kind == "typedef") {
      if (!f.size.empty()) {
        EXPECT_EQ(number(f.size), r.a) << where << ": sizeof";
      }
      // Alignment is compared only where the cell states one.
      if (const auto align = alignIn(f.cell)) {
        EXPECT_EQ(align, r.b) << where << ": alignof";
      }
      EXPECT_EQ(1, r.c) << where << ": not " << f.cell;
    } else {
      ADD_FAILURE() << where << ": unknown kind";
    }
  }
};

TEST_F(CmpiAbi, TableCoversEveryKindOfFact) {
  std::set<std::string> kinds;
  for (const Fact& f : facts()) kinds.insert(f.kind);
  // The table must contain exactly these four kinds: an unknown kind would otherwise only fail row
  // by row.
  EXPECT_EQ((std::set<std::string>{"const", "member", "struct", "typedef"}), kinds)
      << "unexpected or missing kinds in " << NEXA_CMPI_ABI_FACTS;
}

TEST_F(CmpiAbi, CxxViewMatchesEveryRow) {
  expectMatches(kRowsCxx, sizeof kRowsCxx / sizeof kRowsCxx[0], "C++");
}

TEST_F(CmpiAbi, CViewMatchesEveryRow) { expectMatches(nexaAbiRowsC, nexaAbiRowCountC, "C"); }

}  // namespace
