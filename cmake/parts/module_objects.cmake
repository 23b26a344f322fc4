# Test module objects: C sources under tests/arch/mips/kernel/objs built by the cross compiler as
# relocatable MIPS objects whose calls are 26-bit jumps. Both builds get them (the host build
# loads them on simulated memory); tests find them through kx_module_objects.h.
include(${CMAKE_SOURCE_DIR}/cmake/kx_mips_module.cmake)
set(KX_MODOBJ_DIR ${CMAKE_BINARY_DIR}/modobjs)
file(MAKE_DIRECTORY ${KX_MODOBJ_DIR} ${CMAKE_BINARY_DIR}/generated)
file(GLOB KX_MODOBJ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/arch/mips/kernel/objs/*.c)
set(KX_MODOBJ_OUTPUTS "")
if(KX_MIPS_CC)
  foreach(src ${KX_MODOBJ_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${KX_MODOBJ_DIR}/${stem}.ko)
    kx_mips_module(${src} ${obj})
    list(APPEND KX_MODOBJ_OUTPUTS ${obj})
  endforeach()
  set(KX_MODOBJ_HAVE 1)
else()
  set(KX_MODOBJ_HAVE 0)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kx_module_objects.h CONTENT
"// Generated: where the test module objects are.\n#pragma once\n#define KX_MODOBJ_DIR \"${KX_MODOBJ_DIR}\"\n#define KX_MODOBJ_HAVE ${KX_MODOBJ_HAVE}\n")
add_custom_target(kx_module_objects ALL DEPENDS ${KX_MODOBJ_OUTPUTS})
add_dependencies(kx_core kx_module_objects)

# Module code reaches kernel functions with a plain jal, which leaves t9 alone: the functions must
# not compute their gp from t9 as position-independent MIPS code does. The board's kernel is
# fixed-position code; build the mips kernel program and its tests the same way.
if(KX_MIPS)
  target_compile_options(kx_core PUBLIC -fno-pie -mno-shared)
endif()
