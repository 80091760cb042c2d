# Helpers shared by every module's CMakeLists.

# A deliverable of the driver package: an ELF shared object named like its Windows
# counterpart (VKR57DI.dll ...) written to the driver directory. Only the exported
# entry points are visible.
function(tlx_driver_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${TLX_DRIVER_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN;$ORIGIN/../lib")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Every symbol resolved at link time (clang's sanitizer runtimes live in the program instead).
  if(NOT TLX_FUZZ AND NOT (TLX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A GoogleTest executable registered with CTest, one CTest entry per test case.
function(tlx_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${TLX_DRIVER_DIR};${TLX_LIB_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TLX_DRIVER_DIR=${TLX_DRIVER_DIR}" LABELS ${name}
    DISCOVERY_TIMEOUT 60)
endfunction()

# A libFuzzer target; only built when TLX_FUZZ is on (clang).
function(tlx_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TLX_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    BUILD_RPATH "${TLX_DRIVER_DIR};${TLX_LIB_DIR}")
endfunction()
