# The initial RAM file system: the tree under initramfs/ (plus the empty mount points) packed as a
# newc cpio, xz-compressed with a CRC32 check, and carried as the array kx_initramfs_xz.
# Parts are read in name order, so the device tree's part (which defines the converter) is first.
find_program(CPIO cpio REQUIRED)
find_program(XZ xz REQUIRED)

set(KX_INITRAMFS_SRC ${CMAKE_SOURCE_DIR}/initramfs)
set(KX_INITRAMFS_STAGE ${KX_GENERATED}/initramfs-root)
set(KX_INITRAMFS ${KX_GENERATED}/initramfs.cpio.xz)
file(GLOB_RECURSE KX_INITRAMFS_FILES CONFIGURE_DEPENDS ${KX_INITRAMFS_SRC}/*)

set(KX_PACK_INITRAMFS ${KX_GENERATED}/pack-initramfs.sh)
file(WRITE ${KX_PACK_INITRAMFS} [=[
#!/bin/sh
# pack-initramfs.sh SRC STAGE OUT CPIO XZ: stages the tree with its mount points, packs and
# compresses it. Entries are sorted so that the archive does not depend on directory order.
set -e
src=$1 stage=$2 out=$3 cpio=$4 xz=$5
rm -rf "$stage"
mkdir -p "$stage"
cp -a "$src/." "$stage/"
mkdir -p "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | "$cpio" --quiet -o -H newc -R 0:0 --reproducible) \
  | "$xz" --check=crc32 --lzma2=dict=1MiB -c > "$out.tmp"
mv "$out.tmp" "$out"
]=])
add_custom_command(OUTPUT ${KX_INITRAMFS}
  COMMAND sh ${KX_PACK_INITRAMFS} ${KX_INITRAMFS_SRC} ${KX_INITRAMFS_STAGE} ${KX_INITRAMFS}
          ${CPIO} ${XZ}
  DEPENDS ${KX_INITRAMFS_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Packing the initial RAM file system")
add_custom_command(OUTPUT ${KX_GENERATED}/initramfs_data.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${KX_INITRAMFS} -DOUT=${KX_GENERATED}/initramfs_data.cpp
          -DSYM=kx_initramfs_xz -P ${KX_BIN2C}
  DEPENDS ${KX_INITRAMFS} ${KX_BIN2C})
target_sources(kx_core PRIVATE ${KX_GENERATED}/initramfs_data.cpp)
