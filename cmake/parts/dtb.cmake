# The built-in device tree: board/dts/kelvara-mt7621.dts compiled with dtc and carried in the
# kernel as the array kelvara_dtb.
#
# Run as a script (cmake -DIN=file -DOUT=file.cpp -DSYM=name -P dtb.cmake) this file turns any
# binary file into such an array; the initial RAM file system uses it too.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
  file(WRITE "${OUT}.tmp"
    "// Generated at build time; do not edit.\n"
    "#include \"platform/kernel/types.h\"\n"
    "extern \"C\" {\n"
    "extern const u8 ${SYM}[];\nextern const u32 ${SYM}_size;\n"
    "alignas(8) const u8 ${SYM}[] = {\n${body}0};\n"
    "const u32 ${SYM}_size = ${size};\n"
    "}\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(KX_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KX_GENERATED})
set(KX_BIN2C ${CMAKE_CURRENT_LIST_FILE})

set(KX_DTS ${CMAKE_SOURCE_DIR}/board/dts/kelvara-mt7621.dts)
set(KX_DTB ${KX_GENERATED}/kelvara-mt7621.dtb)
add_custom_command(OUTPUT ${KX_DTB}
  COMMAND ${DTC} -q -I dts -O dtb -o ${KX_DTB} ${KX_DTS}
  DEPENDS ${KX_DTS}
  COMMENT "Compiling the built-in device tree")
add_custom_command(OUTPUT ${KX_GENERATED}/kelvara_dtb.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${KX_DTB} -DOUT=${KX_GENERATED}/kelvara_dtb.cpp -DSYM=kelvara_dtb
          -P ${KX_BIN2C}
  DEPENDS ${KX_DTB} ${KX_BIN2C})
target_sources(kx_core PRIVATE ${KX_GENERATED}/kelvara_dtb.cpp)
