# Fuzz targets of fuzz/: one per outside input of the kernel.
# - Ordinary builds: the targets join the test program of tests/fuzz, which replays every seed
#   corpus and regression input through them as ordinary tests (no fuzzing for time).
# - KX_FUZZ (clang, `make fuzz`): each target becomes a libFuzzer program fuzz_<name>.
# Both link the switch-chip module's code, so that targets meet the switch as its tests do.
option(KX_FUZZ "Build the libFuzzer programs of fuzz/ (clang)" OFF)
file(GLOB KX_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
file(GLOB KX_FUZZ_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(FILTER KX_FUZZ_COMMON_SOURCES EXCLUDE REGEX "_fuzz\\.cpp$")

if(KX_FUZZ)
  target_compile_options(kx_core PUBLIC -fsanitize=fuzzer-no-link)
  target_compile_options(kx_core PRIVATE -Wno-error)
  add_custom_target(fuzzers)
  foreach(src ${KX_FUZZ_TARGET_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    add_executable(fuzz_${name} ${src} ${KX_FUZZ_COMMON_SOURCES})
    target_compile_definitions(fuzz_${name} PRIVATE KX_FUZZ_LIBFUZZER=1)
    target_link_libraries(fuzz_${name} PRIVATE kx_chipswitch kx_kernel)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers fuzz_${name})
  endforeach()
else()
  # The replay program is made by the tests' glob (tests/fuzz); the targets join it at the end of
  # the configuration, once it exists. Inputs added or removed make it rebuild, so that its cases
  # are listed again.
  file(GLOB_RECURSE KX_FUZZ_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/corpus/*
       ${CMAKE_SOURCE_DIR}/fuzz/regressions/*)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_test.cpp APPEND PROPERTY
               OBJECT_DEPENDS ${KX_FUZZ_INPUTS})
  function(kx_fuzz_join_replay)
    if(TARGET test_fuzz)
      target_sources(test_fuzz PRIVATE ${KX_FUZZ_TARGET_SOURCES} ${KX_FUZZ_COMMON_SOURCES})
      target_compile_definitions(test_fuzz PRIVATE KX_FUZZ_DIR="${CMAKE_SOURCE_DIR}/fuzz")
      if(TARGET kx_chipswitch)
        target_link_libraries(test_fuzz PRIVATE kx_chipswitch)
      endif()
    endif()
  endfunction()
  cmake_language(DEFER CALL kx_fuzz_join_replay)
endif()
