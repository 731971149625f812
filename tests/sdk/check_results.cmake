# Included by check_consumer.cmake: the SDK's orvik/results.h agrees with its
# results.md. Every code of the page's cause table has a row in its table of
# names; that table names exactly the header's constants; each constant has
# the row's value as a uint32_t (checked by the compilers) and the function
# gives the row's meaning, in C99 with MinGW-w64 GCC and in C++11 with clang
# for the Microsoft ABI, linked without a C runtime.
#   Needs: sdk (the unpacked SDK), OUT_DIR, CC, CLANGXX, LLD_LINK, WIN_LIBS, WINE,
#          msvc_abi and warnings (compiler flags), the function run().

file(READ ${sdk}/docs/results.md page)
string(FIND "${page}" "\n## The codes by name" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the SDK's results.md has no table of the codes by name")
endif()
string(SUBSTRING "${page}" 0 ${at} causes)
string(SUBSTRING "${page}" ${at} -1 names)
# A meaning may hold semicolons, which a CMake list would split at.
string(REPLACE ";" "<semicolon>" names "${names}")

string(REGEX MATCHALL "\n\\| 0x[0-9A-F]+ \\(-?[0-9]+\\) \\| `[A-Z_]+` \\| `[a-z:_]+` \\| [^|\n]+ \\|" rows "${names}")
set(named_codes)
set(c_names)
set(c_checks "")
set(cpp_checks "")
set(c_prints "")
set(cpp_prints "")
set(expected "")
set(index 0)
foreach(row IN LISTS rows)
    string(REGEX MATCH "^\n\\| 0x([0-9A-F]+) \\((-?[0-9]+)\\) \\| `([A-Z_]+)` \\| `orvik::results::([a-z_]+)` \\| ([^|\n]+) \\|$"
           matched "${row}")
    if(NOT matched)
        message(FATAL_ERROR "results.md: cannot read the row '${row}'")
    endif()
    set(hex ${CMAKE_MATCH_1})
    set(code ${CMAKE_MATCH_2})
    set(c_name ${CMAKE_MATCH_3})
    set(cpp_name ${CMAKE_MATCH_4})
    string(STRIP "${CMAKE_MATCH_5}" meaning)
    string(REPLACE "<semicolon>" ";" meaning "${meaning}")
    # The hexadecimal form is the decimal code as a uint32_t.
    math(EXPR as_unsigned "(${code} + 4294967296) % 4294967296" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR as_hex "0x${hex}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT as_unsigned STREQUAL as_hex)
        message(FATAL_ERROR "results.md: ${code} is not 0x${hex} as a uint32_t")
    endif()
    list(APPEND named_codes ${code})
    list(APPEND c_names ${c_name})
    string(APPEND c_checks "typedef char check_${index}[${c_name} == 0x${hex}u && sizeof(${c_name}) == 4 ? 1 : -1];\n")
    string(APPEND cpp_checks "static_assert(orvik::results::${cpp_name} == 0x${hex}u, \"${cpp_name}\");\n"
                             "static_assert(same_type<decltype(orvik::results::${cpp_name}), const uint32_t>::value, "
                             "\"${cpp_name} is a uint32_t\");\n")
    string(APPEND c_prints "    line(orvik_result_meaning(${c_name}));\n")
    string(APPEND cpp_prints "    line(orvik_result_meaning(orvik::results::${cpp_name}));\n")
    string(APPEND expected "${meaning}\n")
    math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
    message(FATAL_ERROR "results.md: no row in the table of the codes by name")
endif()
# Codes the module does not name, among them a SubmitEvent status.
foreach(unknown 5u 1u 0x80004005u 0xFFFFFFFFu)
    string(APPEND c_prints "    line(orvik_result_meaning(${unknown}));\n")
    string(APPEND cpp_prints "    line(orvik_result_meaning(${unknown}));\n")
    string(APPEND expected "a Windows error or the collector's status\n")
endforeach()

# Each code that opens a row of the cause table has a name.
string(REGEX MATCHALL "\n\\| -?[0-9]+[ |]" cause_rows "${causes}")
foreach(cause_row IN LISTS cause_rows)
    string(REGEX REPLACE "^\n\\| (-?[0-9]+).*$" "\\1" code "${cause_row}")
    if(NOT code IN_LIST named_codes)
        message(FATAL_ERROR "results.md: the code ${code} has causes but no name")
    endif()
endforeach()

# The header's C names are the table's.
file(STRINGS ${sdk}/inc/orvik/results.h defines REGEX "^#define ORVIK_RESULT_[A-Z_]+ ")
set(header_names)
foreach(define IN LISTS defines)
    string(REGEX REPLACE "^#define (ORVIK_RESULT_[A-Z_]+) .*$" "\\1" name "${define}")
    list(APPEND header_names ${name})
endforeach()
list(SORT header_names)
set(table_names ${c_names})
list(SORT table_names)
if(NOT header_names STREQUAL table_names)
    message(FATAL_ERROR "orvik/results.h defines ${header_names}\nresults.md names ${table_names}")
endif()

set(folder ${OUT_DIR}/results)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${folder}/meanings.c "#include <orvik/results.h>\n#include <stdio.h>\n\n${c_checks}
static void line(const char* text) { printf(\"%s\\n\", text); }

int main(void) {
${c_prints}    return 0;
}
")
run("results.h in C99" ${CC} -std=c99 -pedantic ${warnings} -I${sdk}/inc ${folder}/meanings.c -o ${folder}/meanings-c.exe)

file(WRITE ${folder}/meanings.cpp "#include <orvik/results.h>\n#include \"${CMAKE_CURRENT_LIST_DIR}/peer.h\"
template <class A, class B> struct same_type { static const bool value = false; };
template <class A> struct same_type<A, A> { static const bool value = true; };

${cpp_checks}
namespace {
void line(const char* text) {
    sdk_peer::print(text);
    sdk_peer::print(\"\\n\");
}
} // namespace

extern \"C\" void meanings_start() {
${cpp_prints}    ExitProcess(0);
}
")
run("results.h in C++11 for the Microsoft ABI" ${CLANGXX} ${msvc_abi} -std=c++11 -O0 ${warnings} -I${sdk}/inc
    -c ${folder}/meanings.cpp -o ${folder}/meanings.obj)
run("linking the C++ meanings without a C runtime" ${LLD_LINK} /nologo /nodefaultlib /machine:x64 /subsystem:console
    /entry:meanings_start ${folder}/meanings.obj ${WIN_LIBS} /out:${folder}/meanings-cpp.exe)

foreach(language c cpp)
    execute_process(COMMAND ${WINE} ${folder}/meanings-${language}.exe RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE errors)
    string(REPLACE "\r\n" "\n" output "${output}")
    if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
        message(FATAL_ERROR "orvik_result_meaning (${language}) answered (exit ${result}):\n${output}${errors}\n"
                            "where results.md says:\n${expected}")
    endif()
endforeach()
message(STATUS "orvik/results.h: ${index} codes agree with results.md in C and C++")
