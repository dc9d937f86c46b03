# The Win32 backend includes <windows.h> beside the portable headers. Two checks keep them apart: every
# portable header compiles after <windows.h> (the build of windows_header_check), and none uses a name
# that <windows.h> defines as a macro (the test windows.macro_names), which would silently rename it in
# the backend's files only.
file(GLOB_RECURSE portable_headers RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h)
list(FILTER portable_headers EXCLUDE REGEX "^platform/(posix|qt|win32)/")

set(check_dir ${CMAKE_BINARY_DIR}/windows-header-check)
set(check_sources)
foreach(header ${portable_headers})
  string(MAKE_C_IDENTIFIER ${header} stem)
  set(source ${check_dir}/${stem}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include <windows.h>\n#include <commctrl.h>\n#include \"${header}\"\n")
  list(APPEND check_sources ${source})
endforeach()
add_library(windows_header_check OBJECT ${check_sources})
target_include_directories(windows_header_check PRIVATE ${PROJECT_SOURCE_DIR}/src)

add_test(NAME windows.macro_names
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
    "-DHEADERS=${portable_headers}" -DWORK_DIR=${check_dir} -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_macros.cmake)
