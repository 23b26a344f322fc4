# The mips build's kernel image: the kernel program as an ELF file with three sections outside
# the loaded part: kernparm (the kernel parameters), initrd (the xz cpio) and partnand (empty).
if(KX_MIPS)
  if(NOT CMAKE_OBJCOPY)
    find_program(CMAKE_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
  endif()
  set(KX_KERNPARM ${KX_GENERATED}/kernparm.bin)
  set(KX_PARTNAND ${KX_GENERATED}/partnand.bin)
  file(WRITE ${KX_KERNPARM} "root=/dev/ram0")
  file(WRITE ${KX_PARTNAND} "")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kernel.elf
    COMMAND ${CMAKE_OBJCOPY}
            --add-section kernparm=${KX_KERNPARM} --set-section-flags kernparm=contents,readonly
            --add-section initrd=${KX_INITRAMFS} --set-section-flags initrd=contents,readonly
            --add-section partnand=${KX_PARTNAND} --set-section-flags partnand=contents,readonly
            $<TARGET_FILE:kernel> ${CMAKE_BINARY_DIR}/kernel.elf
    DEPENDS kernel ${KX_INITRAMFS} ${KX_KERNPARM} ${KX_PARTNAND}
    COMMENT "Writing the kernel image kernel.elf")
  add_custom_target(kernel_image ALL DEPENDS ${CMAKE_BINARY_DIR}/kernel.elf)
endif()
