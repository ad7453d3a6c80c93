include(GoogleTest)

# nuv_folder_library(NAME FOLDERS ... [EXCLUDE file ...] [DEPS ...])
#   A static library of every .cpp directly inside the given folders (paths
#   relative to this CMakeLists). New modules are picked up by re-running the
#   build; no list to edit.
function(nuv_folder_library name)
  cmake_parse_arguments(A "" "" "FOLDERS;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(folder ${A_FOLDERS})
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE dir)
    string(REGEX REPLACE "/$" "" dir "${dir}")
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    cmake_path(ABSOLUTE_PATH ex BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    list(REMOVE_ITEM sources ${path})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# nuv_folder_tests(DEPS ...)
#   In a tests/ folder:
#   - every test_X.cpp is a GoogleTest program "<folder>_X" run by ctest,
#     linked with the test support main (QApplication offscreen, private
#     environment) and DEPS;
#   - every helper_X.cpp is a plain program "helper_X" (a child process for
#     tests), linked with DEPS;
#   - every lib_X.cpp is a shared library "X" (libX.so) for loading tests.
#   Test programs and helpers carry the XE stand-in as the database driver
#   (nuv_xedriver registers it at start).
#   All of them land in build/tests, which tests find as NUV_TEST_BIN_DIR
#   (set by the test main, with NUV_BIN_DIR and NUV_SOURCE_DIR).
function(nuv_folder_tests)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  set(out ${CMAKE_BINARY_DIR}/tests)

  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helper_*.cpp)
  foreach(src ${helpers})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${A_DEPS} nuv_xedriver)
    set_target_properties(${base} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})
  endforeach()

  file(GLOB libs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lib_*.cpp)
  foreach(src ${libs})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^lib_" "" libname ${base})
    add_library(${libname} SHARED ${src})
    set_target_properties(${libname} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${out})
  endforeach()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" short ${base})
    set(name ${prefix}_${short})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE nuv_test_support ${A_DEPS} nuv_xedriver GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})
    # Tests that start the built programs (nuv, nuv-pack, xe-standin) rely on
    # the full build; a test program itself depends only on its folder's
    # helpers, so one folder's tests build while another's tool is broken.
    foreach(h ${helpers} ${libs})
      get_filename_component(hb ${h} NAME_WE)
      string(REGEX REPLACE "^lib_" "" hb ${hb})
      add_dependencies(${name} ${hb})
    endforeach()
    gtest_discover_tests(${name}
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
