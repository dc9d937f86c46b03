# One static library per source folder, so that a module builds and tests on its own.
function(pellarn_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# A test program per module. Suites whose name ends in "AsRoot" need root (mounts);
# they get the label "root" and report themselves skipped when run without it.
function(pellarn_tests name)
  cmake_parse_arguments(ARG "SHARED_DESKTOP" "" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Under Wine the host's root folder is drive Z:.
    set(fixtures "Z:${PROJECT_SOURCE_DIR}/tests/fixtures")
    # The tests are listed when ctest runs, where the emulator has its prefix and display, not at build.
    set(discovery DISCOVERY_MODE PRE_TEST)
  else()
    set(fixtures "${PROJECT_SOURCE_DIR}/tests/fixtures")
    set(discovery)
  endif()
  target_compile_definitions(${name} PRIVATE PELLARN_FIXTURES="${fixtures}")
  # One variable only: the discovered tests' properties are a flat list, where a second would split.
  set(props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ENVIRONMENT "${ARG_ENVIRONMENT}")
  # Tests whose windows share one display run one at a time: the active window and the keyboard focus
  # are the whole display's, so a window of a test beside them would take both away.
  if(ARG_SHARED_DESKTOP)
    set(props RESOURCE_LOCK desktop ${props})
  endif()
  gtest_discover_tests(${name} TEST_FILTER "-*AsRoot.*" NO_PRETTY_VALUES PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60 ${discovery})
  gtest_discover_tests(${name} TEST_FILTER "*AsRoot.*" NO_PRETTY_VALUES PROPERTIES ${props} LABELS root
    DISCOVERY_TIMEOUT 60 ${discovery})
endfunction()
