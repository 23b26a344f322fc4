# The initial RAM file system: the tree under initramfs/ (plus the empty mount points) packed as a
# newc cpio, xz-compressed with a CRC32 check, and carried as the array kx_initramfs_xz.
# Parts are read in name order, so the device tree's part (which defines the converter) is first.
find_program(CPIO cpio REQUIRED)
find_program(XZ xz REQUIRED)

set(KX_INITRAMFS_SRC ${CMAKE_SOURCE_DIR}/initramfs)
set(KX_INITRAMFS_STAGE ${KX_GENERATED}/initramfs-root)
set(KX_INITRAMFS ${KX_GENERATED}/initramfs.cpio.xz)
file(GLOB_RECURSE KX_INITRAMFS_FILES CONFIGURE_DEPENDS ${KX_INITRAMFS_SRC}/*)

# Loadable modules carried in lib/modules: relocatable MIPS objects built by the cross compiler.
include(${CMAKE_SOURCE_DIR}/cmake/kx_mips_module.cmake)
set(KX_INITRAMFS_MODDIR ${KX_GENERATED}/initramfs-modules)
file(MAKE_DIRECTORY ${KX_INITRAMFS_MODDIR})
file(GLOB KX_INITRAMFS_MODSRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/boot/modules/*.c
     ${KX_INITRAMFS_SRC}/lib/modules/*.c)
set(KX_INITRAMFS_MODS "")
foreach(src ${KX_INITRAMFS_MODSRC})
  get_filename_component(stem ${src} NAME_WE)
  kx_mips_module(${src} ${KX_INITRAMFS_MODDIR}/${stem}.ko)
  list(APPEND KX_INITRAMFS_MODS ${KX_INITRAMFS_MODDIR}/${stem}.ko)
endforeach()
# The switch-chip module (cmake/parts/chipswitch_module.cmake), when the cross compiler built it.
if(TARGET kx_chipswitch_ko)
  add_custom_command(OUTPUT ${KX_INITRAMFS_MODDIR}/chipswitch.ko
    COMMAND ${CMAKE_COMMAND} -E copy ${KX_CSMOD_KO} ${KX_INITRAMFS_MODDIR}/chipswitch.ko
    DEPENDS ${KX_CSMOD_KO})
  list(APPEND KX_INITRAMFS_MODS ${KX_INITRAMFS_MODDIR}/chipswitch.ko)
endif()

set(KX_PACK_INITRAMFS ${KX_GENERATED}/pack-initramfs.sh)
file(WRITE ${KX_PACK_INITRAMFS} [=[
#!/bin/sh
# pack-initramfs.sh SRC STAGE OUT CPIO XZ MODDIR: stages the tree with its mount points (the
# sources of lib/modules stay out: their objects go in), packs and compresses it. Entries are sorted so that the archive does not depend on directory order.
set -e
src=$1 stage=$2 out=$3 cpio=$4 xz=$5 moddir=$6
rm -rf "$stage"
mkdir -p "$stage/lib/modules"
cp -a "$src/." "$stage/"
rm -f "$stage"/lib/modules/*.c
cp "$moddir"/*.ko "$stage/lib/modules/" 2>/dev/null || true
mkdir -p "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | "$cpio" --quiet -o -H newc -R 0:0 --reproducible) \
  | "$xz" --check=crc32 --lzma2=dict=1MiB -c > "$out.tmp"
mv "$out.tmp" "$out"
]=])
add_custom_command(OUTPUT ${KX_INITRAMFS}
  COMMAND sh ${KX_PACK_INITRAMFS} ${KX_INITRAMFS_SRC} ${KX_INITRAMFS_STAGE} ${KX_INITRAMFS}
          ${CPIO} ${XZ} ${KX_INITRAMFS_MODDIR}
  DEPENDS ${KX_INITRAMFS_FILES} ${KX_INITRAMFS_MODS} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Packing the initial RAM file system")
add_custom_command(OUTPUT ${KX_GENERATED}/initramfs_data.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${KX_INITRAMFS} -DOUT=${KX_GENERATED}/initramfs_data.cpp
          -DSYM=kx_initramfs_xz -P ${KX_BIN2C}
  DEPENDS ${KX_INITRAMFS} ${KX_BIN2C})
target_sources(kx_core PRIVATE ${KX_GENERATED}/initramfs_data.cpp)
