# nuv_add_library(NAME SOURCES ... [DEPS ...])
#   A static library of one folder's modules. DEPS are public link targets.
function(nuv_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# nuv_add_test(NAME SOURCES ... [DEPS ...])
#   A GoogleTest program run by ctest. It links the shared test main
#   (QApplication offscreen, a private temporary root per program) and
#   every test runs in a folder of its own (see tests/support/TestEnv.h).
function(nuv_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE nuv_test_support ${A_DEPS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;NUV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;NUV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               TIMEOUT 300)
endfunction()
include(GoogleTest)
