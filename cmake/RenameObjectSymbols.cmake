# cmake -DNM=… -DREADELF=… -DOBJCOPY=… -DINPUT=<object> -DOUTPUT=<object> -DSUFFIX=<text> -DKEEP=<regex>
#       -P RenameObjectSymbols.cmake
#
# Copies an object file, appending SUFFIX to every global symbol it defines and to the signature of
# every section group, except names matching KEEP. An object compiled for a wider instruction set than
# the rest of the program thereby keeps its own copies of inline and template code: the linker can
# neither pick them for code built for any processor nor discard them for another object's copies.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${NM}" --defined-only --extern-only --format=posix "${INPUT}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${INPUT}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" symbol "${line}")
  if(symbol AND NOT symbol MATCHES "${KEEP}")
    list(APPEND names "${symbol}")
  endif()
endforeach()
# Constructors and destructors share a group whose signature is a local name of its own.
execute_process(COMMAND "${READELF}" --section-groups --wide "${INPUT}" OUTPUT_VARIABLE groups RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the section groups of ${INPUT}")
endif()
string(REGEX MATCHALL "COMDAT group section \\[ *[0-9]+\\] `[^']*' \\[[^]]+\\]" headers "${groups}")
foreach(header IN LISTS headers)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" signature "${header}")
  if(NOT signature MATCHES "${KEEP}" AND NOT signature IN_LIST names)
    list(APPEND names "${signature}")
  endif()
endforeach()
set(renames "")
foreach(name IN LISTS names)
  string(APPEND renames "${name} ${name}${SUFFIX}\n")
endforeach()
file(WRITE "${OUTPUT}.renames" "${renames}")
execute_process(COMMAND "${OBJCOPY}" "--redefine-syms=${OUTPUT}.renames" "${INPUT}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot rename the symbols of ${INPUT}")
endif()
execute_process(COMMAND "${READELF}" --section-groups --wide "${OUTPUT}" OUTPUT_VARIABLE groups)
string(REGEX MATCHALL "COMDAT group section [^\n]*" headers "${groups}")
foreach(header IN LISTS headers)
  if(NOT header MATCHES "${SUFFIX}\\] contains")
    message(FATAL_ERROR "${OUTPUT} keeps a shared section group: ${header}")
  endif()
endforeach()
# Whatever the copy still takes from outside must be ordinary library code, never an inline copy
# compiled for the baseline processor that it would otherwise have replaced with its own.
execute_process(COMMAND "${NM}" --undefined-only --format=posix "${OUTPUT}" OUTPUT_VARIABLE undefined)
if(undefined MATCHES "(^|\n)_ZN?K?5Eigen")
  message(FATAL_ERROR "${OUTPUT} still refers to shared Eigen code")
endif()
# Nothing of it may run before the processor is asked what it supports.
execute_process(COMMAND "${READELF}" --section-headers --wide "${OUTPUT}" OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.(init_array|ctors)")
  message(FATAL_ERROR "${OUTPUT} has code that runs at start-up")
endif()
