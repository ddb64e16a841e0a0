# Writes OUTPUT, a C++ file that holds the MOF files of INPUTS ('|'-separated,
# in load order) as string literals, named relative to SOURCE_DIR.
# Run as: cmake -DSOURCE_DIR=... -DINPUTS=a.mof|b.mof -DOUTPUT=out.cpp -P MofEmbed.cmake

set(delimiter "nexamof")
string(REPLACE "|" ";" inputs "${INPUTS}")

set(entries "")
foreach(input IN LISTS inputs)
  file(READ "${input}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw string delimiter ')${delimiter}\"'")
  endif()
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${input}")
  string(APPEND entries "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()

set(content "// Generated from the schema MOF files at build time; edit those instead.
#include \"broker/MofEmbedded.h\"

namespace nexa::broker::detail {
namespace {
constexpr EmbeddedMof files[] = {
${entries}};
}  // namespace

std::span<const EmbeddedMof> embeddedMof() { return files; }

}  // namespace nexa::broker::detail
")

file(WRITE "${OUTPUT}" "${content}")
