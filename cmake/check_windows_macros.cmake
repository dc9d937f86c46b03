# Fails when a portable header uses, outside its comments, a name that <windows.h> or <commctrl.h>
# defines as a macro and the standard headers do not.
# cmake -DCXX=<cross compiler> -DSOURCE_DIR=<src> -DHEADERS=<list relative to src> -DWORK_DIR=<dir> -P
set(probes)
foreach(header ${HEADERS})
  # The preprocessor alone, reading the file as already preprocessed, drops the comments.
  execute_process(COMMAND ${CXX} -fpreprocessed -dD -E -P ${SOURCE_DIR}/${header}
    OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${header}: cannot be read")
  endif()
  string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "" text "${text}")
  string(REGEX REPLACE "#[ \t]*include[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${text}")
  list(REMOVE_DUPLICATES names)
  foreach(name ${names})
    string(APPEND probes "#ifdef ${name}\nmacro \"${header} ${name}\"\n#endif\n")
  endforeach()
endforeach()

file(WRITE ${WORK_DIR}/windows_probe.cpp "#include <windows.h>\n#include <commctrl.h>\n${probes}")
file(WRITE ${WORK_DIR}/standard_probe.cpp
  "#include <cerrno>\n#include <climits>\n#include <cstddef>\n#include <cstdint>\n#include <cstdio>\n#include <cstdlib>\n#include <string>\n${probes}")
foreach(probe windows standard)
  execute_process(COMMAND ${CXX} -std=c++20 -E -P ${WORK_DIR}/${probe}_probe.cpp
    OUTPUT_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the ${probe} probe does not preprocess")
  endif()
  string(REGEX MATCHALL "macro \"[^\"]+\"" ${probe}_hits "${output}")
endforeach()
list(REMOVE_ITEM windows_hits ${standard_hits})
if(windows_hits)
  list(JOIN windows_hits "\n  " found)
  string(REGEX REPLACE "macro \"([^\"]+)\"" "\\1" found "${found}")
  message(FATAL_ERROR "names that <windows.h> defines as macros (header, name):\n  ${found}")
endif()
list(LENGTH HEADERS count)
message(STATUS "${count} headers hold no name of a <windows.h> macro")
