// Inside the flash chip model: the image layout shared by the operations and the image files.
#pragma once

#include "platform/hw/flash/flash_chip.h"

#define FLASH_IMAGE_HEADER 128u
#define FLASH_BLOCK_META 8u

static inline u32 flash_pages(const struct flash_geometry *g)
{
    return g->pages_per_block * g->block_count;
}

static inline u32 flash_page_stride(const struct flash_geometry *g)
{
    return g->page_size + g->oob_size;
}

static inline u64 flash_cells_bytes(const struct flash_geometry *g)
{
    return (u64)flash_pages(g) * flash_page_stride(g);
}

static inline u64 flash_block_cells(const struct flash_geometry *g)
{
    return (u64)g->pages_per_block * flash_page_stride(g);
}

// Allocates the cells and meta data of a fresh chip (all erased, no bad block); nothing of the
// cells is touched until a block is written.
struct flash_chip *flash_chip_alloc(const struct flash_geometry *geo);
// Copies cells [off, off + len) out; blocks never written read as erased.
void flash_cells_read(const struct flash_chip *chip, u64 off, u64 len, u8 *dst);
// The cells [off, off + len), ready to be changed: blocks never written are made erased first.
u8 *flash_cells_write(struct flash_chip *chip, u64 off, u64 len);
// Sets a whole block erased; a memory image gives the block's host memory back.
void flash_cells_erase(struct flash_chip *chip, u32 block);

// Write-through of a file image after a change (nothing for a memory image). 0 or -EIO.
int flash_image_sync_pages(struct flash_chip *chip, u32 first_page, u32 n_pages);
int flash_image_sync_block_meta(struct flash_chip *chip, u32 block);
int flash_image_write_all(const struct flash_chip *chip, int fd);
int flash_image_read_all(struct flash_chip *chip, int fd);
void flash_image_close(struct flash_chip *chip);
bool flash_image_read_geometry(int fd, struct flash_geometry *geo);
