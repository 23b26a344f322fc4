# The switch-chip module as the board loads it: chipswitch/*.cpp built by the cross compiler with
# MODULE defined, calls as 26-bit jumps, and linked with `ld -r` into chipswitch.ko. Both builds
# get it when the cross compiler is there (the host build links and lays it out without running
# it); tests find it through kx_chipswitch_module.h.
find_program(KX_MIPS_CXX mipsel-linux-gnu-g++)
find_program(KX_MIPS_LD mipsel-linux-gnu-ld)

set(KX_CSMOD_DIR ${CMAKE_BINARY_DIR}/chipswitch_module)
set(KX_CSMOD_KO ${CMAKE_BINARY_DIR}/chipswitch.ko)
file(MAKE_DIRECTORY ${KX_CSMOD_DIR} ${CMAKE_BINARY_DIR}/generated)
file(GLOB KX_CSMOD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/chipswitch/*.cpp)

if(KX_MIPS_CXX AND KX_MIPS_LD AND KX_CSMOD_SOURCES)
  set(KX_CSMOD_HAVE 1)
else()
  set(KX_CSMOD_HAVE 0)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kx_chipswitch_module.h CONTENT
"// Generated: where the switch-chip module object and the C++ test module objects are.\n#pragma once\n#define KX_CHIPSWITCH_KO \"${KX_CSMOD_KO}\"\n#define KX_CHIPSWITCH_KO_HAVE ${KX_CSMOD_HAVE}\n#define KX_CXXMOD_DIR \"${KX_CSMOD_DIR}\"\n")

if(KX_CSMOD_HAVE)
  # No unwind tables, no guarded statics, no common symbols: nothing in the object that the
  # kernel's loader cannot place or that would need a C++ run-time behind it.
  set(KX_CSMOD_FLAGS -std=gnu++20 -O2 -march=mips32r2 -EL -mno-abicalls -fno-pic -G0
      -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
      -fno-threadsafe-statics -fno-use-cxa-atexit -fno-common -fno-stack-protector
      -fno-strict-aliasing -Wall -Wextra -Werror -Wno-missing-field-initializers
      -Wno-pointer-arith -DKX_MIPS=1 -DMODULE
      -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated)

  # The module's name in its module information.
  set(KX_CSMOD_NAME_SRC ${KX_CSMOD_DIR}/chipswitch_name.cpp)
  file(CONFIGURE OUTPUT ${KX_CSMOD_NAME_SRC} CONTENT
"// Generated: the module's name entry.\n#include \"platform/kernel/module.h\"\nMODULE_INFO(name, \"chipswitch\");\n")

  set(KX_CSMOD_OBJS "")
  foreach(src ${KX_CSMOD_SOURCES} ${KX_CSMOD_NAME_SRC})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${KX_CSMOD_DIR}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${KX_MIPS_CXX} ${KX_CSMOD_FLAGS} -MD -MF ${obj}.d -c -o ${obj} ${src}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "chipswitch module: ${stem}.cpp"
      VERBATIM)
    list(APPEND KX_CSMOD_OBJS ${obj})
  endforeach()

  add_custom_command(OUTPUT ${KX_CSMOD_KO}
    COMMAND ${KX_MIPS_LD} -r -EL -o ${KX_CSMOD_KO} ${KX_CSMOD_OBJS}
    DEPENDS ${KX_CSMOD_OBJS} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "chipswitch module: chipswitch.ko"
    VERBATIM)
  # Small C++ module objects built the same way, for what the loader does for C++ modules.
  file(GLOB KX_CXXMOD_SOURCES CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/tests/chipswitch/module_object/objs/*.cpp)
  set(KX_CXXMOD_OUTPUTS "")
  foreach(src ${KX_CXXMOD_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${KX_CSMOD_DIR}/${stem}.ko)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${KX_MIPS_CXX} ${KX_CSMOD_FLAGS} -MD -MF ${obj}.d -c -o ${obj} ${src}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "C++ test module: ${stem}.ko"
      VERBATIM)
    list(APPEND KX_CXXMOD_OUTPUTS ${obj})
  endforeach()
  add_custom_target(kx_chipswitch_ko ALL DEPENDS ${KX_CSMOD_KO} ${KX_CXXMOD_OUTPUTS})
endif()

# The module object's test loads chipswitch.ko into a kernel that must not already hold the
# module's code (its export would be a duplicate): once every target exists, that test program
# links the kernel and the test support only, and waits for the object.
function(kx_csmod_test_setup)
  if(TARGET test_chipswitch_module_object)
    set_property(TARGET test_chipswitch_module_object PROPERTY LINK_LIBRARIES kx_testsupport)
    if(TARGET kx_chipswitch_ko)
      add_dependencies(test_chipswitch_module_object kx_chipswitch_ko)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kx_csmod_test_setup)
