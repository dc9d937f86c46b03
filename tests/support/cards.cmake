# The failing memory card of the root tests, a FUSE file system of our own. Every test program made
# after this point finds it through PELLARN_FAILING_CARD.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)
add_executable(failing_card ${CMAKE_CURRENT_LIST_DIR}/failing_card.cpp)
target_link_libraries(failing_card PRIVATE PkgConfig::FUSE3)
add_compile_definitions(PELLARN_FAILING_CARD="$<TARGET_FILE:failing_card>")

# The helpers' own tests.
pellarn_tests(support_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../support_tests/cards_test.cpp
  DEPENDS pellarn_platform)
target_include_directories(support_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(support_tests failing_card)
