# Turns the ABI fact table into rows of NEXA_ABI_ROW(...) whose values the
# compiler fills in from NexaCmpi.h, so that a test can hold the header to
# the table. Only the 2.0 rows are emitted.
#
#   cmake -DFACTS=<table.tsv> -DOUT=<rows.inc> -P CmpiAbiFacts.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT FACTS OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DFACTS=<table.tsv> -DOUT=<rows.inc> -P CmpiAbiFacts.cmake")
endif()

file(READ "${FACTS}" text)
# Cells hold ';' and brackets, which CMake lists would take apart.
string(REPLACE ";" "@SC@" text "${text}")
string(REPLACE "[" "@LB@" text "${text}")
string(REPLACE "]" "@RB@" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# "fnptr; returns R; params: ..." -> R and the parameter list as C.
function(nexa_signature lineno cell out_ret out_params)
  set(v "${cell}")
  string(REGEX REPLACE "@SC@ param names? .*$" "" v "${v}")
  string(REPLACE "params: none@RB@" "params: void@RB@" v "${v}")
  string(REPLACE " (unnamed)" "" v "${v}")
  string(REPLACE "... (variadic)" "..." v "${v}")
  string(REGEX REPLACE
    "pointer to function @LB@returns ([^@]*)@SC@ params: ([^@]*)@SC@ calling convention macro CMPI_THREAD_CDECL [^@]*@RB@ ([A-Za-z_][A-Za-z0-9_]*)"
    "\\1 (CMPI_THREAD_CDECL *\\3)(\\2)" v "${v}")
  string(REGEX REPLACE
    "pointer to function @LB@returns ([^@]*)@SC@ params: ([^@]*)@RB@ ([A-Za-z_][A-Za-z0-9_]*)"
    "\\1 (*\\3)(\\2)" v "${v}")
  if(NOT v MATCHES "returns (.*)@SC@ params: (.*)$")
    message(FATAL_ERROR "line ${lineno}: no signature in '${cell}'")
  endif()
  set(ret "${CMAKE_MATCH_1}")
  set(params "${CMAKE_MATCH_2}")
  if("${ret}${params}" MATCHES "@")
    message(FATAL_ERROR "line ${lineno}: cannot read the signature '${cell}'")
  endif()
  set(${out_ret} "${ret}" PARENT_SCOPE)
  set(${out_params} "${params}" PARENT_SCOPE)
endfunction()

set(body "")
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(lineno EQUAL 1 OR line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" cols "${line}")
  list(LENGTH cols ncols)
  if(NOT ncols EQUAL 7)
    message(FATAL_ERROR "line ${lineno}: expected 7 columns, found ${ncols}")
  endif()
  list(GET cols 0 kind)
  list(GET cols 1 group)
  list(GET cols 2 name)
  list(GET cols 5 cell)
  list(GET cols 6 since)
  if(NOT since STREQUAL "2.0")
    continue()
  endif()
  string(FIND "${cell}" " | note:" note)
  if(note GREATER -1)
    string(SUBSTRING "${cell}" 0 ${note} cell)
  endif()
  set(head "NEXA_ABI_ROW(${lineno}, \"${kind}\", \"${group}\", \"${name}\"")

  if(kind STREQUAL "struct")
    string(APPEND body "${head}, sizeof(${group}), NEXA_ALIGNOF(${group}), 1, NULL)\n")

  elseif(kind STREQUAL "member")
    if(cell MATCHES "^fnptr@SC@")
      nexa_signature(${lineno} "${cell}" ret params)
      set(type "${ret} (*)(${params})")
    else()
      set(type "${cell}")
    endif()
    string(APPEND body "${head}, offsetof(${group}, ${name}), "
      "sizeof(((${group}*)0)->${name}), "
      "NEXA_SAME(NEXA_TYPEOF(((${group}*)0)->${name}), ${type}), NULL)\n")

  elseif(kind STREQUAL "const")
    if(group STREQUAL "context entry name")
      string(APPEND body "${head}, 0, 0, 0, ${name})\n")
    else()
      if(group STREQUAL "CMPIVersion")
        set(carrier "int")  # ftVersion and the MI versions are plain int in 2.0
      elseif(group STREQUAL "brokerCapabilities")
        set(carrier "NEXA_TYPEOF(((CMPIBrokerFT*)0)->brokerCapabilities)")
      else()
        set(carrier "${group}")
      endif()
      string(APPEND body "${head}, (${name}), sizeof(${carrier}), (${carrier})(${name}), NULL)\n")
    endif()

  elseif(kind STREQUAL "typedef")
    if(group STREQUAL "mi-factory")
      # Only the types of the signature can be checked: the name is the provider's.
      nexa_signature(${lineno} "${cell}" ret params)
      string(APPEND body "${head}, 0, 0, sizeof(${ret} (*)(${params})) == sizeof(void (*)(void)), NULL)\n")
    elseif(group STREQUAL "function-type")
      nexa_signature(${lineno} "${cell}" ret params)
      string(APPEND body "${head}, 0, 0, NEXA_SAME(${name}, ${ret}(${params})), NULL)\n")
    elseif(group STREQUAL "struct-tag")
      string(REGEX REPLACE " \\(tag.*$" "" tag "${cell}")
      string(APPEND body "${head}, 0, 0, NEXA_SAME(${name}, ${tag}), NULL)\n")
    elseif(group STREQUAL "opaque")
      string(REGEX REPLACE " \\(.*$" "" type "${cell}")
      string(APPEND body "${head}, 0, 0, NEXA_SAME(${name}, ${type}), NULL)\n")
    elseif(group STREQUAL "os-macro")
      string(APPEND body "#ifdef ${name}\n")
      if(cell MATCHES "^macro for (.*) on Linux \\(size")
        string(APPEND body "${head}, sizeof(${name}), NEXA_ALIGNOF(${name}), "
          "NEXA_SAME(${name}, ${CMAKE_MATCH_1}), NULL)\n")
      else()
        string(APPEND body "${head}, 0, 0, 1, NULL)\n")
      endif()
      string(APPEND body "#else\n${head}, 0, 0, 0, \"undefined\")\n#endif\n")
    elseif(cell MATCHES "^(.*) \\(size [0-9]+, align [0-9]+\\)$")
      string(APPEND body "${head}, sizeof(${name}), NEXA_ALIGNOF(${name}), "
        "NEXA_SAME(${name}, ${CMAKE_MATCH_1}), NULL)\n")
    else()
      message(FATAL_ERROR "line ${lineno}: unknown typedef row '${cell}'")
    endif()

  else()
    message(FATAL_ERROR "line ${lineno}: unknown kind '${kind}'")
  endif()
endforeach()

file(WRITE "${OUT}" "/* Generated from the ABI fact table by CmpiAbiFacts.cmake. */\n${body}")
