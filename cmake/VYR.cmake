# Shared build rules: warning flags, sanitizers, and the helpers every area uses.

find_program(VYR_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VYR_PYTHON)
  find_program(VYR_PYTHON NAMES python3 REQUIRED)
endif()

add_compile_options(-Wall -Wextra)
if(VYR_WERROR)
  add_compile_options(-Werror)
endif()

if(VYR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The ThreadSanitizer tree builds only the programs that run threads or share state
# between threads (target vyr_tsan_tests); the other test programs are left out of it.
set(VYR_TSAN_TESTS
  FoundationThreadTest  # PortableThread, LaunchThread, AccessLock
  BackgroundWorkerTest
  FileWriteLockTest
  EMsgTest              # the debug trace written from many threads
  BasicsTest            # CaughtException's copier registry
  GetPostHttpTest       # the threaded client's caller and worker
  ActionUITest          # the dialog worker that outlives its ActionUI
  ControlManagerTest    # a stop request from another thread ends a sleep
  ActionShellCommandTest  # the "wait" and download workers beside the interpreter
  ThreadableTest        # the job objects' counted handles and their threads
  UploadManagerTest     # the upload worker's thread, its owner and the cancel hook
  DownloadManagerTest   # job threads beside the manager's slots, cancel and pause
  RestartShutdownTest   # the restart worker beside the running action and its deletion
)
if(VYR_TSAN)
  if(VYR_SANITIZE OR VYR_FUZZ)
    message(FATAL_ERROR "VYR_TSAN cannot be combined with VYR_SANITIZE or VYR_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VYR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VYR_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target sees the tree root, so headers are named by their path:
# #include "Platform/Universe/Files/FileLoop.h". include/ is Basics' public include
# folder: targets that link Basics also name its headers directly, #include "ConstData.h".
include_directories(${PROJECT_SOURCE_DIR})

if(NOT VYR_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# vyr_library(Name SOURCES a.cpp ... DEPS OtherLib ...)
function(vyr_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# Every test sees the prompt program and the X socket folder at places where nothing is,
# so no test shows a dialog on the machine's own display, and the restart, power-off and
# broadcast commands and the login-refusal file at a recorder and a scratch file, so no
# test restarts the machine, warns its users or refuses their logins; a test that wants
# them sets its own.
set(VYR_TEST_SYSTEM_EVENTS ${PROJECT_BINARY_DIR}/tests/system-commands.jsonl)
set(VYR_TEST_NO_LOGIN_FILE ${PROJECT_BINARY_DIR}/tests/no-login-file)
set(VYR_TEST_COMMAND_RECORDER
  "${VYR_PYTHON} ${PROJECT_SOURCE_DIR}/tests/TestSupport/command_recorder.py ${VYR_TEST_SYSTEM_EVENTS} ${VYR_TEST_NO_LOGIN_FILE}")
set(VYR_TEST_PLATFORM_ENVIRONMENT
  VYRClientPromptProgramPath=${PROJECT_BINARY_DIR}/tests/no-prompt-program
  VYRClientXSocketFolder=${PROJECT_BINARY_DIR}/tests/no-x-sockets
  "VYRClientRestartCommand=${VYR_TEST_COMMAND_RECORDER} restart -r now"
  "VYRClientShutdownCommand=${VYR_TEST_COMMAND_RECORDER} shutdown -h now"
  "VYRClientBroadcastCommand=${VYR_TEST_COMMAND_RECORDER} broadcast"
  VYRClientNoLoginFile=${VYR_TEST_NO_LOGIN_FILE})

# vyr_test(NameTest SOURCES a.cpp ... DEPS Lib ... [ENVIRONMENT K=V ...] [LABELS l ...])
# A GoogleTest program whose tests are registered one by one. Tests know where the
# source tree, their build folder and the Python interpreter are.
function(vyr_test name)
  if(VYR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Other test programs still exist in the ThreadSanitizer tree, for the rules that name
  # them, but are neither built by default nor registered.
  set(tsanSkipped FALSE)
  if(VYR_TSAN AND NOT name IN_LIST VYR_TSAN_TESTS)
    set(tsanSkipped TRUE)
  endif()
  if(tsanSkipped)
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VYR_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VYR_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VYR_PYTHON="${VYR_PYTHON}")
  if(tsanSkipped)
    return()
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The discovery script would split a list of variables into separate properties, so
  # the environment is set by a file of our own that ctest reads after the discovered
  # tests (their names are in ${name}_TESTS there).
  set(environment ${VYR_TEST_PLATFORM_ENVIRONMENT} ${A_ENVIRONMENT})
  set(environmentFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${environmentFile}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environmentFile})
endfunction()

# vyr_fuzzer(NameFuzzer SOURCES a.cpp ... DEPS Lib ... [CORPUS dir] [SECONDS n])
# A libFuzzer harness; built only in the clang fuzz build, where ctest -L fuzz runs
# each for a fixed time.
function(vyr_fuzzer name)
  if(NOT VYR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 30)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VYR_FUZZERS ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(A_CORPUS)
    list(APPEND dirs ${A_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${A_SECONDS} -timeout=10 -rss_limit_mb=2048 ${dirs})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "${VYR_TEST_PLATFORM_ENVIRONMENT}")
endfunction()

# vyr_link_athena(Target): links X11, the toolkit intrinsics and the Athena widgets,
# through pkg-config where it knows them and by plain search otherwise, and lets the
# toolkit take the target's literal resource names and translation tables as const.
function(vyr_link_athena target)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VYR_ATHENA IMPORTED_TARGET GLOBAL xaw7 xt x11)
  endif()
  if(VYR_ATHENA_FOUND)
    target_link_libraries(${target} PRIVATE PkgConfig::VYR_ATHENA)
  else()
    find_path(VYR_XAW_INCLUDE X11/Xaw/Form.h)
    find_library(VYR_XAW_LIBRARY Xaw7)
    find_library(VYR_XT_LIBRARY Xt)
    find_library(VYR_X11_LIBRARY X11)
    if(NOT VYR_XAW_INCLUDE OR NOT VYR_XAW_LIBRARY OR NOT VYR_XT_LIBRARY OR NOT VYR_X11_LIBRARY)
      message(FATAL_ERROR "${target} needs libX11, libXt and libXaw7 (libx11-dev libxt-dev libxaw7-dev)")
    endif()
    target_include_directories(${target} PRIVATE ${VYR_XAW_INCLUDE})
    target_link_libraries(${target} PRIVATE ${VYR_XAW_LIBRARY} ${VYR_XT_LIBRARY} ${VYR_X11_LIBRARY})
  endif()
  target_compile_definitions(${target} PRIVATE _CONST_X_STRING)
endfunction()
