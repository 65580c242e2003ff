# The shared code is compiled twice: a user-mode flavour linked into prnui and a
# kernel-mode flavour linked into prngfx. The only difference between them is the
# PRN_KERNEL_MODE definition, read in one place (platform/classlib/flavour.h).
#
# Sources are found by folder, so adding a file needs no edit here:
#   <shared folder>/*.cpp       -> prn_shared_user / prn_shared_kernel (shared objects)
#   platform/os/*.cpp           -> prn_os (the operating-system stand-ins, built once)
#   platform/engine/*.cpp       -> prn_engine (the graphics-engine stand-in, built once)
#   winnt/*.cpp                 -> prn_gfx_objects (kernel flavour; prngfx and its tests)
#   winnt40/, ui/, config/      -> prn_ui_objects (user flavour; prnui and its tests)
#   tests/<folder>/*.cpp        -> tests_<folder>_user (and _kernel, see below)
#   tests/<folder>/<topic>/     -> tests_<folder>_<topic>_user (and _kernel)
#   tests/fuzz/*.cpp            -> one libFuzzer target per file (PRN_FUZZ)
#   bench/*.cpp                 -> prn_bench
#   tools/*.cpp                 -> one executable per file
#   tools/host/driverhost.cpp   -> prn_driverhost (the driver host of tools/driverhost.h)

set(PRN_FLAVOURS user kernel)
# Test suites (a folder of tests/ or one topic of it) that also run in the
# kernel flavour: those that reach code reading kKernelMode or GReal (dynamic
# modules, fatal errors, the OS-services factory's version and locale, the
# TrueType file's OS check, the DEVMODE holder, peripherals, transforms and the
# PCL XL stream). Every other suite tests code built the same in both flavours
# and runs once, in the user flavour.
set(PRN_BOTH_FLAVOUR_SUITES core_dynlib core_fatal filters_proxy core_osfactory core_providers core_models fonts pipeline pdl
    settings_holder settings_drivercontext settings_drvrsrvr)
set(PRN_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under ctest")
# Suites that take several times longer than the others run as several CTest
# entries (<suite>:<entries>), each one GoogleTest shard of the suite's tests
# (every test in exactly one), so that the cores share them instead of one
# core ending the run alone.
set(PRN_TEST_SHARDS tools_paper:6 tools_pcl5e:3 tools_cells:3 tools_residentfonts:2 tools_filters:3 tools_host:3 tools_faults:3)
set(PRN_SHARED_FOLDERS platform/classlib core settings pipeline fonts raster
    pdl/pclxl pdl/postscript pdl/pcl5e filters)
set(PRN_UI_FOLDERS winnt40 ui config)
set(PRN_GFX_FOLDERS winnt)

find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# Precompiled headers (PRN_PCH): the standard headers most sources include, and
# GoogleTest for the tests, are parsed once per set of compile flags instead of
# once per source. Only headers from outside the project go in unless asked
# (PRN_PCH_PROJECT below): a project header here would rebuild everything on
# each edit. A precompiled header is valid only
# for the exact defines and language options it was made with, so each object
# set makes its own, and the test and fuzz executables of one flavour share one
# made by a small donor executable compiled with their flags.
set(PRN_PCH_STD <algorithm> <array> <atomic> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <span> <string> <utility> <vector>)
set(PRN_PCH_TEST ${PRN_PCH_STD} <gtest/gtest.h>)
# PRN_PCH_PROJECT adds the project's most included headers (below) to the
# precompiled headers of the shared folders, the two libraries' own code, the
# tests, the fuzz targets and the bench: parsing them again in every source
# took about a fifth of a sanitised compile. For clean builds (CI) only: an
# edit of one of them rebuilds everything. A precompiled header counts as a
# system header, so its warnings go unseen there; a tree built without the
# option (the release allocator's tree of scripts/test.sh, which compiles all
# the shared code) still sees them.
option(PRN_PCH_PROJECT "Precompile the project's most included headers too (clean CI builds)" OFF)

# The headers of the shared folders (and platform/) that at least one source in
# 25 of <globs> includes directly, most included first, found afresh at each
# configure. Only those: they compile in either flavour, and the tree without
# the option compiles them all (it sees their warnings).
function(prn_common_headers out)
  file(GLOB_RECURSE sources ${ARGN})
  list(LENGTH sources total)
  set(headers)
  foreach(src ${sources})
    file(STRINGS ${src} lines REGEX "^#include \"[^\"]+\\.h\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      get_filename_component(folder ${header} DIRECTORY)
      if(NOT folder IN_LIST PRN_SHARED_FOLDERS AND NOT folder MATCHES "^platform/")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${header}" key)
      if(NOT DEFINED count_${key})
        set(count_${key} 0)
        list(APPEND headers ${header})
      endif()
      math(EXPR count_${key} "${count_${key}} + 1")
    endforeach()
  endforeach()
  math(EXPR least "${total} / 25")
  if(least LESS 3)
    set(least 3)
  endif()
  set(ranked)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(count_${key} GREATER_EQUAL least AND EXISTS ${PROJECT_SOURCE_DIR}/${header})
      math(EXPR rank "100000 - ${count_${key}}")
      list(APPEND ranked "${rank}|${PROJECT_SOURCE_DIR}/${header}")
    endif()
  endforeach()
  list(SORT ranked)
  list(TRANSFORM ranked REPLACE "^[0-9]+\\|" "")
  set(${out} ${ranked} PARENT_SCOPE)
endfunction()

# clang stamps a precompiled header with its inputs' times unless told not to,
# which keeps ccache from reusing it or anything compiled with it.
if(PRN_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# Unity builds (PRN_UNITY): the sources of a test suite, and of each object
# library in batches, are compiled as one source, so that the headers,
# inline functions and templates they share are compiled once instead of once
# per source. For clean builds (CI); off, an edit recompiles only its own file.
# Every source must then keep its file-local names unique within its target.
option(PRN_UNITY "Compile each test suite, and each library in batches, as one source (clean CI builds)" OFF)
# Four sources a compile cost no more than eight (the user flavour, optimised
# for the fuzzer, cost a third more in eights) and half of one each.
set(PRN_UNITY_BATCH 4 CACHE STRING "Sources per compile of a library under PRN_UNITY (0: all)")
# The kernel flavour of the shared code alone in batches (the release
# allocator's tree of scripts/test.sh): a source includes the same headers in
# either flavour (only platform/classlib/flavour.h reads the define), so the
# user flavour, compiled a source at a time, still finds a source that compiles
# only beside its neighbours, and the kernel flavour costs less than half.
option(PRN_UNITY_KERNEL "Compile the kernel flavour of the shared code in batches (PRN_UNITY does too)" OFF)
# The graphics library's code (the kernel flavour of the shared code and
# winnt/) optimised as a release build optimises it, in a tree whose other
# code stays unoptimised: the release allocator's tree runs the fault suite on
# the library as it ships, for the cost of compiling the library alone.
set(PRN_KERNEL_OPTIMISE "" CACHE STRING "Extra compile options of the graphics library's code (e.g. -O2)")

# Line tables in the test suites' own code (the product's code keeps its own
# either way). Without them a sanitizer's report names a test's functions but
# not their lines; clean CI builds leave them out: they cost a tenth of each
# suite's compile and of its link.
option(PRN_TEST_LINE_TABLES "Debug line tables in the test suites' own code" ON)
set(PRN_TEST_OPTIONS)
if(NOT PRN_TEST_LINE_TABLES)
  set(PRN_TEST_OPTIONS -g0)
endif()

function(prn_unity target batch)
  if(PRN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

function(prn_pch target)
  if(PRN_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# A do-nothing executable that makes the precompiled header for executables
# built with the same flags; they take it with prn_pch_reuse.
#   prn_pch_donor(<donor> <flavour> HEADERS <header>... [LIBS <lib>...] [OPTIONS <option>...])
function(prn_pch_donor donor flavour)
  if(NOT PRN_PCH)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS;LIBS;OPTIONS")
  set(main ${PROJECT_BINARY_DIR}/pch/${donor}.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(${donor} ${main})
  prn_flavour_settings(${donor} ${flavour})
  target_compile_definitions(${donor} PRIVATE
    PRN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PRN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${donor} PRIVATE ${arg_OPTIONS})
  target_link_libraries(${donor} PRIVATE ${arg_LIBS})
  prn_pch(${donor} ${arg_HEADERS})
endfunction()

function(prn_pch_reuse target donor)
  if(PRN_PCH)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
  endif()
endfunction()

function(prn_glob out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(prn_flavour_settings target flavour)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(flavour STREQUAL "kernel")
    target_compile_definitions(${target} PUBLIC PRN_KERNEL_MODE=1)
  else()
    target_compile_definitions(${target} PUBLIC PRN_KERNEL_MODE=0)
  endif()
endfunction()

# Tests and tools link the flavour as a shared object: its static class
# registrations run when it loads, and each link stays quick. The deliverables
# (and the fuzz targets, see prn_build_fuzzers) take its object files directly.
function(prn_link_flavour target flavour)
  target_link_libraries(${target} PRIVATE prn_shared_${flavour})
endfunction()

function(prn_build_tree)
  # What the code above the platform folders and the tests precompile.
  set(PRN_PCH_CODE ${PRN_PCH_STD})
  set(PRN_PCH_TESTS ${PRN_PCH_TEST})
  if(PRN_PCH AND PRN_PCH_PROJECT)
    set(globs)
    foreach(dir ${PRN_SHARED_FOLDERS})
      list(APPEND globs ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    endforeach()
    prn_common_headers(code_headers ${globs})
    prn_common_headers(test_headers ${PROJECT_SOURCE_DIR}/tests/*.cpp)
    list(APPEND PRN_PCH_CODE ${code_headers})
    list(APPEND PRN_PCH_TESTS ${code_headers} ${test_headers})
    list(REMOVE_DUPLICATES PRN_PCH_TESTS)
  endif()
  prn_glob(os_sources platform/os platform/dialog)
  if(os_sources)
    # The OS stand-ins are one build shared by both flavours: no flavour define
    # may leak from them into the kernel flavour. They are one shared object, so
    # a process has one spooler and one store however many libraries it loads
    # (a print host and the graphics library it loads see the same handles).
    add_library(prn_os SHARED ${os_sources})
    target_include_directories(prn_os PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(prn_os PRIVATE PRN_KERNEL_MODE=0)
    find_package(SQLite3 REQUIRED)
    target_link_libraries(prn_os PUBLIC SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
    prn_pch(prn_os ${PRN_PCH_STD})
    prn_unity(prn_os ${PRN_UNITY_BATCH})
    # The headless window system draws text and writes PNG images.
    find_package(Freetype REQUIRED)
    target_link_libraries(prn_os PUBLIC Freetype::Freetype ZLIB::ZLIB)
  endif()

  prn_glob(engine_sources platform/engine)
  if(engine_sources)
    find_package(Freetype REQUIRED)
    find_package(Iconv REQUIRED)
    # One engine per process: the graphics library loaded by a host calls the
    # host's engine, as a driver calls the system's.
    add_library(prn_engine SHARED ${engine_sources})
    target_include_directories(prn_engine PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(prn_engine PRIVATE PRN_KERNEL_MODE=1)
    target_link_libraries(prn_engine PUBLIC Freetype::Freetype Iconv::Iconv Threads::Threads)
    prn_pch(prn_engine ${PRN_PCH_STD})
    prn_unity(prn_engine ${PRN_UNITY_BATCH})
    if(TARGET prn_os)
      target_link_libraries(prn_engine PUBLIC prn_os)
    endif()
    if(PRN_SANITIZE OR PRN_FUZZ)
      # Optimised (and still sanitised) as the driver host is: the suites
      # that print whole pages spend much of their time in its pixel loops
      # (the picture of each page, stretched images, glyphs).
      target_compile_options(prn_engine PRIVATE -O1)
    endif()
  endif()

  prn_glob(shared_sources ${PRN_SHARED_FOLDERS})
  # Spool files of the object store are packed with LZ4 (platform/classlib/rwfile).
  find_path(PRN_LZ4_INCLUDE_DIR lz4.h REQUIRED)
  find_library(PRN_LZ4_LIBRARY lz4 REQUIRED)
  foreach(flavour ${PRN_FLAVOURS})
    add_library(prn_shared_${flavour}_objects OBJECT ${shared_sources})
    prn_flavour_settings(prn_shared_${flavour}_objects ${flavour})
    prn_pch(prn_shared_${flavour}_objects ${PRN_PCH_CODE})
    prn_unity(prn_shared_${flavour}_objects ${PRN_UNITY_BATCH})
    if(flavour STREQUAL "kernel" AND PRN_UNITY_KERNEL)
      set_target_properties(prn_shared_${flavour}_objects PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PRN_UNITY_BATCH})
    endif()
    if(flavour STREQUAL "kernel" AND PRN_KERNEL_OPTIMISE)
      separate_arguments(kernel_optimise UNIX_COMMAND "${PRN_KERNEL_OPTIMISE}")
      target_compile_options(prn_shared_${flavour}_objects PRIVATE ${kernel_optimise})
    endif()
    target_link_libraries(prn_shared_${flavour}_objects PUBLIC
      ZLIB::ZLIB JPEG::JPEG ${PRN_LZ4_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
    target_include_directories(prn_shared_${flavour}_objects SYSTEM PRIVATE ${PRN_LZ4_INCLUDE_DIR})
    if(TARGET prn_os)
      target_link_libraries(prn_shared_${flavour}_objects PUBLIC prn_os)
    endif()
    add_library(prn_shared_${flavour} SHARED)
    target_link_libraries(prn_shared_${flavour} PUBLIC prn_shared_${flavour}_objects)
  endforeach()

  if(PRN_FUZZ)
    # Coverage for libFuzzer in the code the fuzz targets link (the user
    # flavour and the OS stand-ins); tests and the kernel flavour stay plain.
    # Optimised as the targets are: unoptimised, every small accessor is a
    # call whose comparisons each report to the fuzzer, several times the cost
    # of the work itself. The sanitizers check it all the same.
    # Each function and datum in a section of its own, so that a fuzz target
    # links only the code it can reach (see prn_build_fuzzers).
    target_compile_options(prn_shared_user_objects PRIVATE -fsanitize=fuzzer-no-link -O1
                           -ffunction-sections -fdata-sections)
    if(TARGET prn_os)
      target_compile_options(prn_os PRIVATE -fsanitize=fuzzer-no-link -O1)
    endif()
  endif()

  # Deliverables.
  # The interface library's own code is an object library that its tests link
  # beside the shared flavour; only the library adds its load and unload
  # (winnt40/entry) and exports nothing but its entry points.
  prn_glob(ui_sources ${PRN_UI_FOLDERS})
  if(ui_sources)
    add_library(prn_ui_objects OBJECT ${ui_sources})
    prn_flavour_settings(prn_ui_objects user)
    prn_pch(prn_ui_objects ${PRN_PCH_CODE})
    prn_unity(prn_ui_objects ${PRN_UNITY_BATCH})
    target_link_libraries(prn_ui_objects PUBLIC ZLIB::ZLIB JPEG::JPEG Threads::Threads ${CMAKE_DL_LIBS})
    # The page preview draws its texts (watermark, page numbers) in any size and angle.
    find_package(Freetype REQUIRED)
    target_link_libraries(prn_ui_objects PUBLIC Freetype::Freetype)
    file(GLOB ui_entry CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/winnt40/entry/*.cpp)
    add_library(prnui SHARED ${ui_entry})
    prn_flavour_settings(prnui user)
    target_link_libraries(prnui PRIVATE prn_ui_objects prn_shared_user_objects)
    target_link_options(prnui PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/winnt40/entry/prnui.map)
    if(NOT PRN_SANITIZE AND NOT PRN_FUZZ AND NOT PRN_TSAN)
      # Sanitizer runtimes live in the host executable, so only a plain build
      # can insist that the library resolves every symbol itself.
      target_link_options(prnui PRIVATE -Wl,--no-undefined)
    endif()
    set_target_properties(prnui PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/winnt40/entry/prnui.map)
  endif()
  prn_glob(gfx_sources ${PRN_GFX_FOLDERS})
  if(gfx_sources)
    # The kernel-only code is one object set, linked into prngfx and into the
    # kernel-only test suites alike. The library exports its entry points only.
    add_library(prn_gfx_objects OBJECT ${gfx_sources})
    prn_flavour_settings(prn_gfx_objects kernel)
    target_compile_options(prn_gfx_objects PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    if(PRN_KERNEL_OPTIMISE)
      separate_arguments(kernel_optimise UNIX_COMMAND "${PRN_KERNEL_OPTIMISE}")
      target_compile_options(prn_gfx_objects PRIVATE ${kernel_optimise})
    endif()
    prn_pch(prn_gfx_objects ${PRN_PCH_CODE})
    prn_unity(prn_gfx_objects ${PRN_UNITY_BATCH})
    target_link_libraries(prn_gfx_objects PUBLIC prn_shared_kernel_objects prn_engine)
    add_library(prngfx SHARED)
    target_link_libraries(prngfx PRIVATE prn_gfx_objects prn_shared_kernel_objects)
    set(exports ${PROJECT_SOURCE_DIR}/winnt/prngfx.map)
    target_link_options(prngfx PRIVATE -Wl,--version-script=${exports})
    set_property(TARGET prngfx APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()

  # Seconds each ctest entry took in a clean run (ctest's own cost form; refresh
  # it from a clean tree's Testing/Temporary/CTestCostData.txt). Entries start
  # longest first, so that the cores end together; an entry not listed yet
  # starts after them (or first, if of the heaviest suites).
  set(costs ${PROJECT_SOURCE_DIR}/scripts/ctest-costs.txt)
  if(EXISTS ${costs})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${costs})
    file(STRINGS ${costs} lines REGEX "^[^ ]+ [0-9]+ [0-9.]+$")
    foreach(line ${lines})
      string(REPLACE " " ";" fields "${line}")
      list(GET fields 0 test)
      list(GET fields 2 seconds)
      set(PRN_COST_${test} ${seconds})
    endforeach()
  endif()
  prn_build_driver_host()
  prn_build_tests()
  prn_build_tools()
  if(PRN_FUZZ)
    prn_build_fuzzers()
  endif()
endfunction()

# The driver host (tools/driverhost.h) that the tools, the tools' suites and the
# benchmarks play jobs with: one compile instead of one in each of them.
function(prn_build_driver_host)
  if(NOT TARGET prn_engine)
    return()
  endif()
  add_library(prn_driverhost OBJECT ${PROJECT_SOURCE_DIR}/tools/host/driverhost.cpp)
  prn_flavour_settings(prn_driverhost user)
  target_link_libraries(prn_driverhost PUBLIC prn_shared_user prn_engine)
  if(PRN_SANITIZE OR PRN_FUZZ)
    # Optimised (and still sanitised) as the suites that compare whole
    # rendered pages are: it plays their jobs and copies their bands.
    target_compile_options(prn_driverhost PRIVATE -O1)
  endif()
endfunction()

# One test executable per flavour for tests/<folder>/*.cpp, and one more for each
# tests/<folder>/<topic>/ subfolder, so that suites build and run independently.
function(prn_add_test_suite name folder sources)
  # Tests of user-only or kernel-only folders run in that flavour alone; shared
  # code is tested in both flavours only where the flavours differ.
  set(flavours user)
  if(folder IN_LIST PRN_GFX_FOLDERS)
    set(flavours kernel)
  elseif(name IN_LIST PRN_BOTH_FLAVOUR_SUITES OR folder IN_LIST PRN_BOTH_FLAVOUR_SUITES)
    set(flavours ${PRN_FLAVOURS})
  endif()
  foreach(flavour ${flavours})
    set(target tests_${name}_${flavour})
    add_executable(${target} ${sources})
    # A suite is one compile.
    prn_unity(${target} 0)
    target_compile_options(${target} PRIVATE ${PRN_TEST_OPTIONS})
    prn_flavour_settings(${target} ${flavour})
    prn_link_flavour(${target} ${flavour})
    if(folder IN_LIST PRN_UI_FOLDERS AND TARGET prn_ui_objects)
      target_link_libraries(${target} PRIVATE prn_ui_objects)
      add_dependencies(${target} prnui)
    elseif(folder IN_LIST PRN_GFX_FOLDERS AND TARGET prn_gfx_objects)
      target_link_libraries(${target} PRIVATE prn_gfx_objects)
    endif()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    if(name MATCHES "^tools_(paper|pcl5e|cells|cellsdemo|residentfonts)$")
      # These suites compare whole rendered pages pixel by pixel in their own
      # code, which takes most of their time unoptimised; optimised (and still
      # sanitised) they share a header precompiled so.
      target_compile_options(${target} PRIVATE -O1)
      if(PRN_PCH AND NOT TARGET prn_pch_tests_${flavour}_optimised)
        prn_pch_donor(prn_pch_tests_${flavour}_optimised ${flavour} HEADERS ${PRN_PCH_TESTS}
                      LIBS GTest::gtest prn_shared_${flavour} OPTIONS -O1 ${PRN_TEST_OPTIONS})
      endif()
      prn_pch_reuse(${target} prn_pch_tests_${flavour}_optimised)
    else()
      prn_pch_reuse(${target} prn_pch_tests_${flavour})
    endif()
    # Suites of the tools host the graphics library: they are its engine.
    if(folder STREQUAL "tools" AND TARGET prngfx)
      target_link_libraries(${target} PRIVATE prn_engine prn_driverhost)
      add_dependencies(${target} prngfx)
      # An application's job runs through the interface library too; the
      # load test prints through the graphics library alone (and so builds
      # quickly in the release allocator's tree of scripts/test.sh).
      if(TARGET prnui AND NOT name STREQUAL "tools_load")
        add_dependencies(${target} prnui)
      endif()
    endif()
    # The Destination tab's suite prints the job it sets up through the
    # graphics library, as the tools' suites host it.
    if(name STREQUAL "ui_destination" AND TARGET prngfx)
      target_link_libraries(${target} PRIVATE prn_engine prn_driverhost)
      add_dependencies(${target} prngfx)
    endif()
    # The engine stand-in's own suite draws with it.
    if(name STREQUAL "platform_engine" AND TARGET prn_engine)
      target_link_libraries(${target} PRIVATE prn_engine)
    endif()
    if(name MATCHES "^fonts" OR name STREQUAL "pdl_kestrin")
      # An independent TrueType reader to check glyph indices against (and
      # to rasterise the font stand-ins of the generator tests).
      find_package(Freetype REQUIRED)
      target_link_libraries(${target} PRIVATE Freetype::Freetype)
    endif()
    target_compile_definitions(${target} PRIVATE
      PRN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PRN_BINARY_DIR="${PROJECT_BINARY_DIR}"
      PRN_GPCL6="${PRN_GPCL6}")
    target_link_libraries(${target} PRIVATE prn_test_support)
    set_property(GLOBAL APPEND PROPERTY PRN_TEST_TARGETS ${target})
    set(shards 1)
    foreach(entry ${PRN_TEST_SHARDS})
      if(entry MATCHES "^${name}:([0-9]+)$")
        set(shards ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(shard RANGE 1 ${shards})
      set(test ${name}_${flavour})
      set(environment)
      if(shards GREATER 1)
        math(EXPR index "${shard} - 1")
        set(test ${name}_${flavour}_${shard}of${shards})
        set(environment "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};")
      endif()
      # The full report (not --gtest_brief) names each skipped test and its
      # reason in the log; scripts/test.sh lists them at the end.
      add_test(NAME ${test} COMMAND ${target})
      # Every entry gets its own temporary directory, so suites of the two
      # flavours and shards of one suite running side by side never share
      # files.
      set(tmp ${PROJECT_BINARY_DIR}/testtmp/${test})
      file(MAKE_DIRECTORY ${tmp})
      set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "${environment}PRN_TEST_TMP=${tmp};TEST_TMPDIR=${tmp};TMPDIR=${tmp}")
      # The suites that print whole jobs and render them start first, so that
      # the run does not end on one of them alone.
      if(DEFINED PRN_COST_${test})
        set_tests_properties(${test} PROPERTIES COST ${PRN_COST_${test}})
      elseif(name MATCHES "^tools_(paper|pcl5e|cells|cellsdemo|residentfonts|filters|host|faults)$")
        set_tests_properties(${test} PROPERTIES COST 1000)
      endif()
    endforeach()
  endforeach()
endfunction()

function(prn_build_tests)
  # What every test process runs before its tests (its private temporary
  # directory when run by hand).
  add_library(prn_test_support OBJECT ${PROJECT_SOURCE_DIR}/tests/fixtures/testtmp.cpp)
  target_compile_definitions(prn_test_support PRIVATE PRN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  foreach(flavour ${PRN_FLAVOURS})
    prn_pch_donor(prn_pch_tests_${flavour} ${flavour} HEADERS ${PRN_PCH_TESTS} LIBS GTest::gtest prn_shared_${flavour}
                  OPTIONS ${PRN_TEST_OPTIONS})
  endforeach()
  file(GLOB test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*)
  foreach(dir ${test_dirs})
    get_filename_component(name ${dir} NAME)
    if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "fuzz" OR name STREQUAL "fixtures")
      continue()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
      prn_add_test_suite(${name} ${name} "${sources}")
    endif()
    file(GLOB topics LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
    foreach(topic_dir ${topics})
      get_filename_component(topic ${topic_dir} NAME)
      if(NOT IS_DIRECTORY ${topic_dir} OR topic STREQUAL "fixtures")
        continue()
      endif()
      file(GLOB_RECURSE topic_sources CONFIGURE_DEPENDS ${topic_dir}/*.cpp)
      if(topic_sources)
        prn_add_test_suite(${name}_${topic} ${name} "${topic_sources}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(prn_build_fuzzers)
  # The donor is compiled as the targets are (a header made at another level
  # of optimisation is refused).
  prn_pch_donor(prn_pch_fuzz user HEADERS ${PRN_PCH_CODE} OPTIONS -fsanitize=fuzzer-no-link -O1)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    prn_flavour_settings(fuzz_${name} user)
    # Each target takes all of the flavour's object files, so that every static
    # registration still runs, in the shared object's order. Linked into the
    # executable, the product's code runs without the shared object's
    # indirect calls and data references (about a sixth of an input's time),
    # and the linker drops the functions nothing can reach, with the coverage
    # counters libFuzzer clears and scans for every input. Two limits follow:
    # the fuzz file's own globals are initialised before the product's
    # statics, so a fuzz file must not have globals that need the product; and
    # a fuzz target must not load a module that links the shared flavour,
    # which would bring a second copy of every registry.
    target_link_libraries(fuzz_${name} PRIVATE prn_shared_user_objects)
    target_link_options(fuzz_${name} PRIVATE -Wl,--gc-sections)
    # The target's own code (building inputs, checking output) is optimised:
    # unoptimised, its calls into the standard library cost more than the
    # code it drives. The sanitizers check it all the same.
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer-no-link -O1)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    prn_pch_reuse(fuzz_${name} prn_pch_fuzz)
    if(TARGET prn_models)
      add_dependencies(fuzz_${name} prn_models)
    endif()
    # The job retention rules of the dialogs take DEVMODE text; their module
    # needs nothing of the interface library and is built into the target.
    if(name STREQUAL "retention_names")
      target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/ui/jobretentionrules.cpp)
    endif()
    # The interface library's exports are driven as the spooler calls them,
    # on the library's own code linked in.
    if(name STREQUAL "ui_exports" AND TARGET prn_ui_objects)
      target_link_libraries(fuzz_${name} PRIVATE prn_ui_objects)
    endif()
    target_compile_definitions(fuzz_${name} PRIVATE
      PRN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PRN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # New finds go to the build tree; checked-in seeds are read when present.
    set(work ${PROJECT_BINARY_DIR}/fuzzwork/${name})
    file(MAKE_DIRECTORY ${work})
    set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    if(NOT IS_DIRECTORY ${corpus})
      set(corpus)
    endif()
    # New functions are not symbolized as they are reached: starting the
    # symbolizer for them took a third of a short run's wall time. The entropic
    # schedule's bookkeeping of rare features costs more than the input itself
    # while every feature is still rare, which is all of a short run: plain
    # scheduling runs several times the inputs and reaches more coverage there.
    add_test(NAME fuzz_${name}
      COMMAND fuzz_${name} -max_total_time=${PRN_FUZZ_SECONDS} -rss_limit_mb=4096 -print_final_stats=1
              -print_funcs=0 -entropic=0 ${work} ${corpus})
    # A small quarantine: freed blocks are reused soon instead of every input
    # touching fresh pages, which costs far more than the input itself.
    set_tests_properties(fuzz_${name} PROPERTIES ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16;TMPDIR=${work}")
    if(DEFINED PRN_COST_fuzz_${name})
      set_tests_properties(fuzz_${name} PROPERTIES COST ${PRN_COST_fuzz_${name}})
    endif()
  endforeach()
endfunction()

function(prn_build_tools)
  file(GLOB tools CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/*.cpp)
  foreach(src ${tools})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    prn_flavour_settings(${name} user)
    prn_link_flavour(${name} user)
    # Tools that host the graphics library are its engine.
    if(TARGET prn_engine)
      target_link_libraries(${name} PRIVATE prn_engine prn_driverhost)
    endif()
    if(TARGET prngfx)
      add_dependencies(${name} prngfx)
    endif()
  endforeach()
  # The tools' own suite runs the programs as the build made them.
  if(TARGET tests_tools_cli_user)
    add_dependencies(tests_tools_cli_user prnhost renderpage prndemo makemodel longjob)
  endif()
  # The dialog renderer shows the interface library's own dialogs.
  if(TARGET renderpage AND TARGET prn_ui_objects)
    target_link_libraries(renderpage PRIVATE prn_ui_objects)
  endif()
  # The sample model's resource module, beside the libraries as a model's
  # resource module is installed beside the driver.
  add_library(prn_model_resources MODULE ${PROJECT_SOURCE_DIR}/tools/modelresources.c)
  set_target_properties(prn_model_resources PROPERTIES PREFIX "" OUTPUT_NAME "Quvantis ColourLaser 5500 PCL XL"
                        SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  # Sample printer model files, generated for the tests and the demo.
  if(TARGET makemodel)
    set(model_dir ${PROJECT_BINARY_DIR}/models)
    add_custom_command(
      OUTPUT ${model_dir}/colourlaser.model ${model_dir}/colourlaser-basic.model ${model_dir}/colourlaser-ps.model
             ${model_dir}/colourlaser-pcl.model
      COMMAND ${CMAKE_COMMAND} -E make_directory ${model_dir}
      COMMAND makemodel ${model_dir}
      DEPENDS makemodel
      COMMENT "Generating sample printer models")
    add_custom_target(prn_models ALL DEPENDS ${model_dir}/colourlaser.model)
    # Any suite may load the sample model, so building one builds the model.
    get_property(test_targets GLOBAL PROPERTY PRN_TEST_TARGETS)
    foreach(target ${test_targets})
      add_dependencies(${target} prn_models prn_model_resources)
    endforeach()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  if(PRN_BENCH AND benches)
    find_package(benchmark REQUIRED)
    add_executable(prn_bench ${benches})
    prn_flavour_settings(prn_bench user)
    prn_link_flavour(prn_bench user)
    target_link_libraries(prn_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)
    prn_pch(prn_bench ${PRN_PCH_CODE} <benchmark/benchmark.h>)
    if(TARGET prngfx)
      target_link_libraries(prn_bench PRIVATE prn_engine prn_driverhost)
      add_dependencies(prn_bench prngfx prn_models)
    endif()
  endif()
endfunction()
