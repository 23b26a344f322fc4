# kx_mips_module(SRC OUT): builds one C source into a relocatable MIPS module object whose calls
# are 26-bit jumps, as the board's modules are built.
include_guard(GLOBAL)
find_program(KX_MIPS_CC mipsel-linux-gnu-gcc)
function(kx_mips_module src obj)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${KX_MIPS_CC} -c -O2 -march=mips32r2 -EL -mno-abicalls -fno-pic -G0
            -ffreestanding -fno-common -fno-stack-protector -fno-asynchronous-unwind-tables
            -I${CMAKE_SOURCE_DIR}/tests/arch/mips/kernel/objs -o ${obj} ${src}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tests/arch/mips/kernel/objs/kxmod.h
    COMMENT "MIPS module object ${obj}")
endfunction()
