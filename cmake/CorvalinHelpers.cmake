# Adds every immediate subfolder of DIR that has a CMakeLists.txt.
function(corvalin_add_subdirectories dir)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# corvalin_test(NAME name SOURCES ... LIBS ... [LABELS ...] [FIXTURES ...] [ENV ...])
# One GoogleTest program; each of its tests becomes a ctest test.
function(corvalin_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(env
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "CORVALIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "CORVALIN_BINARY_DIR=${PROJECT_BINARY_DIR}"
    # The programs keep a user's own settings there: never the real user's folder.
    "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config"
    # A server a test starts for itself keeps its data in memory, as the shared one does.
    "CORVALIN_MARIADB_IN_MEMORY=1"
    ${T_ENV})
  # The environment travels as an `env` prefix on the command: ctest's ENVIRONMENT property
  # loses every entry but the first when it passes through gtest_discover_tests.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  set(props "")
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# corvalin_engine_ini(<target>): the empty "Corvalin.ini" every engine program carries beside it.
include(${PROJECT_SOURCE_DIR}/engine/config/engine_ini.cmake)

# corvalin_screens(NAME name SOURCES ... LIBS ...)
# A program that renders faces to PNG files with the offscreen platform: run as
# `name OUTPUT_DIR`, it writes one PNG per window or dialog, named in words after what it
# shows. scripts/screens runs every such program into build/screens/; ctest runs each into
# a scratch folder so a face that no longer renders fails the build's tests. Each program
# starts with a controls::ScreensProgram (controls/input/widgets/screens_support.h).
function(corvalin_screens)
  cmake_parse_arguments(S "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${S_NAME} ${S_SOURCES})
  set_target_properties(${S_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} screens_support Qt6::Widgets Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY CORVALIN_SCREENS_PROGRAMS ${S_NAME})
  if(CORVALIN_BUILD_TESTS)
    add_test(NAME screens.${S_NAME}
      COMMAND /usr/bin/env QT_QPA_PLATFORM=offscreen
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
        CORVALIN_COMMON_DATA=${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}-data
        XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}-config
        $<TARGET_FILE:${S_NAME}> ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}-png)
    set_tests_properties(screens.${S_NAME} PROPERTIES LABELS screens)
  endif()
endfunction()

# corvalin_install_program(<target>...): installs programs into <prefix>/libexec/corvalin,
# where each reads the files beside it (Corvalin.ini, the plug-in folder), with a link in
# <prefix>/bin, as a user starts them by name.
include(GNUInstallDirs)
set(CORVALIN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvalin)
function(corvalin_install_program)
  foreach(program IN LISTS ARGN)
    install(TARGETS ${program} RUNTIME DESTINATION ${CORVALIN_INSTALL_PROGRAM_DIR})
    install(CODE "
      set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bin}\")
      file(CREATE_LINK ../${CORVALIN_INSTALL_PROGRAM_DIR}/${program} \"\${bin}/${program}\" SYMBOLIC)")
  endforeach()
endfunction()
