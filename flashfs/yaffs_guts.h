// Records of the flash file system: the device with its parameter, driver and tagger tables, the
// block info word, the chunk tags, objects, tnodes, cache entries and temporary buffers.
#pragma once

#include "platform/kernel/list.h"
#include "platform/kernel/types.h"

// Object ids of the built-in directories and of summary chunks.
#define YAFFS_OBJECTID_ROOT 1
#define YAFFS_OBJECTID_LOSTNFOUND 2
#define YAFFS_OBJECTID_UNLINKED 3
#define YAFFS_OBJECTID_DELETED 4
#define YAFFS_OBJECTID_SUMMARY 0x10
#define YAFFS_MAX_OBJECT_ID 0x3ffff
#define YAFFS_MAX_CHUNK_ID 0x0fffffff

#define YAFFS_NOBJECT_BUCKETS 256
#define YAFFS_SHORT_NAME_LENGTH 15
#define YAFFS_MAX_NAME_LENGTH 255
#define YAFFS_MAX_ALIAS_LENGTH 159
#define YAFFS_N_TEMP_BUFFERS 6
#define YAFFS_MAX_SHORT_OP_CACHES 20

#define YAFFS_NTNODES_LEVEL0 16
#define YAFFS_TNODES_LEVEL0_BITS 4
#define YAFFS_TNODES_LEVEL0_MASK 0xf
#define YAFFS_NTNODES_INTERNAL 8
#define YAFFS_TNODES_INTERNAL_BITS 3
#define YAFFS_TNODES_INTERNAL_MASK 0x7
#define YAFFS_TNODES_MAX_LEVEL 8
#define YAFFS_TNODES_MIN_WIDTH 16

#define YAFFS_ALLOCATION_NOBJECTS 100
#define YAFFS_ALLOCATION_NTNODES 100

#define YAFFS_OBJECT_HEADER_SIZE 512
#define YAFFS_INBAND_TAGS_SIZE 16

// Block sequence numbers.
#define YAFFS_LOWEST_SEQUENCE_NUMBER 0x00001000
#define YAFFS_HIGHEST_SEQUENCE_NUMBER 0xefffff00
#define YAFFS_SEQUENCE_CHECKPOINT_DATA 0x21
#define YAFFS_SEQUENCE_BAD_BLOCK 0xffff0000

// Internal operations of the core return these.
#define YAFFS_OK 1
#define YAFFS_FAIL 0

enum yaffs_obj_type {
    YAFFS_OBJECT_TYPE_UNKNOWN = 0,
    YAFFS_OBJECT_TYPE_FILE = 1,
    YAFFS_OBJECT_TYPE_SYMLINK = 2,
    YAFFS_OBJECT_TYPE_DIRECTORY = 3,
    YAFFS_OBJECT_TYPE_HARDLINK = 4,
    YAFFS_OBJECT_TYPE_SPECIAL = 5,
};
#define YAFFS_OBJECT_TYPE_MAX YAFFS_OBJECT_TYPE_SPECIAL

enum yaffs_block_state {
    YAFFS_BLOCK_STATE_UNKNOWN = 0,
    YAFFS_BLOCK_STATE_SCANNING = 1,
    YAFFS_BLOCK_STATE_NEEDS_SCAN = 2,
    YAFFS_BLOCK_STATE_EMPTY = 3,
    YAFFS_BLOCK_STATE_ALLOCATING = 4,
    YAFFS_BLOCK_STATE_FULL = 5,
    YAFFS_BLOCK_STATE_DIRTY = 6,
    YAFFS_BLOCK_STATE_CHECKPOINT = 7,
    YAFFS_BLOCK_STATE_COLLECTING = 8,
    YAFFS_BLOCK_STATE_DEAD = 9,
};
#define YAFFS_NUMBER_OF_BLOCK_STATES 10

enum yaffs_ecc_result {
    YAFFS_ECC_RESULT_UNKNOWN = 0,
    YAFFS_ECC_RESULT_NO_ERROR = 1,
    YAFFS_ECC_RESULT_FIXED = 2,
    YAFFS_ECC_RESULT_UNFIXED = 3,
};

// Unpacked tags of one chunk (zero-filled before every unpacking).
struct yaffs_ext_tags {
    u32 chunk_used;
    u32 obj_id;
    u32 chunk_id; // 0: object header; n: file chunk n, counted from 1
    u32 n_bytes;
    u32 ecc_result; // enum yaffs_ecc_result
    u32 block_bad;
    u32 is_deleted;
    u32 serial_number;
    u32 seq_number;
    u32 extra_available;
    u32 extra_parent_id;
    u32 extra_is_shrink;
    u32 extra_shadows;
    u32 extra_obj_type;
    s64 extra_file_size __aligned(8);
    u32 extra_equiv_id;
};

// Per-block state: one word of packed fields, then the block's sequence number.
struct yaffs_block_info {
    int soft_del_pages : 10; // live chunks of soft-deleted files here, already counted free
    int pages_in_use : 10;   // chunks written here and not yet deleted
    enum yaffs_block_state block_state : 4;
    u32 needs_retiring : 1;    // retire the block the next time it is erased
    u32 skip_erased_check : 1; // freshly erased: writes need no erasure check
    u32 gc_prioritise : 1;     // collect soon
    u32 chunk_error_strikes : 3;
    u32 has_summary : 1;
    u32 has_shrink_hdr : 1; // never erased just because it became empty
    u32 seq_number;
};

static_assert(sizeof(struct yaffs_block_info) == 8);
#ifdef KX_MIPS
static_assert(sizeof(struct yaffs_ext_tags) == 72);
static_assert(offsetof(struct yaffs_ext_tags, extra_file_size) == 56);
#endif

// Where the fields lie in the word that checkpoints store.
#define YAFFS_BI_SOFT_DEL_SHIFT 0
#define YAFFS_BI_PAGES_IN_USE_SHIFT 10
#define YAFFS_BI_STATE_SHIFT 20
#define YAFFS_BI_NEEDS_RETIRING BIT(24)
#define YAFFS_BI_SKIP_ERASED_CHECK BIT(25)
#define YAFFS_BI_GC_PRIORITISE BIT(26)
#define YAFFS_BI_STRIKES_SHIFT 27
#define YAFFS_BI_HAS_SUMMARY BIT(30)
#define YAFFS_BI_HAS_SHRINK_HDR BIT(31)

// The 8 bytes of a block info as checkpoints store them: the word, then seq_number, little-endian.
void yaffs_block_info_encode(const struct yaffs_block_info *bi, u8 out[8]);
void yaffs_block_info_decode(const u8 in[8], struct yaffs_block_info *bi);

struct yaffs_dev;
struct yaffs_obj;

// A file tree node. Internal nodes hold child pointers; a level-0 node is tnode_size bytes of
// packed entries of tnode_width bits (it is allocated at that size, not at this one).
struct yaffs_tnode {
    struct yaffs_tnode *internal[YAFFS_NTNODES_INTERNAL];
};

struct yaffs_file_var {
    s64 file_size;
    s64 stored_size;
    s64 shrink_size;
    int top_level;
    struct yaffs_tnode *top;
};

struct yaffs_dir_var {
    struct list_head children;
    struct list_head dirty; // link in the device's dirty_dirs
};

struct yaffs_symlink_var {
    char *alias;
};

struct yaffs_hardlink_var {
    struct yaffs_obj *equiv_obj;
    u32 equiv_id;
};

union yaffs_obj_var {
    struct yaffs_file_var file_variant;
    struct yaffs_dir_var dir_variant;
    struct yaffs_symlink_var symlink_variant;
    struct yaffs_hardlink_var hardlink_variant;
};

#ifdef KX_MIPS
static_assert(sizeof(union yaffs_obj_var) == 32);
#endif

struct yaffs_obj {
    u16 deleted : 1;
    u16 soft_del : 1;
    u16 unlinked : 1;
    u16 fake : 1;           // a built-in directory that needs no header
    u16 rename_allowed : 1;
    u16 unlink_allowed : 1;
    u16 dirty : 1;          // the header must be rewritten
    u16 valid : 1;          // the details are known
    u16 lazy_loaded : 1;    // the details are still on the flash
    u16 deferred_free : 1;  // freed when the inode goes
    u16 being_created : 1;
    u16 is_shadowed : 1;    // replaced by a rename
    u16 xattr_known : 1;
    u16 has_xattr : 1;
    u8 serial;
    u16 sum;
    struct yaffs_dev *my_dev;
    struct list_head hash_link;
    struct list_head hard_links;
    struct yaffs_obj *parent;
    struct list_head siblings;
    int hdr_chunk;
    int n_data_chunks;
    u32 obj_id;
    u32 yst_mode;
    char short_name[YAFFS_SHORT_NAME_LENGTH + 1];
    u32 yst_uid;
    u32 yst_gid;
    u32 yst_atime;
    u32 yst_mtime;
    u32 yst_ctime;
    u32 yst_rdev;
    void *my_inode;
    u32 variant_type; // enum yaffs_obj_type
    union yaffs_obj_var variant;
};

struct yaffs_obj_bucket {
    struct list_head list;
    int count;
};

struct yaffs_cache {
    struct yaffs_obj *object;
    int chunk_id;
    int last_use;
    int dirty;
    int n_bytes;
    int locked;
    u8 *data;
};

struct yaffs_buffer {
    u8 *buffer;
    int in_use;
};

// Parameter block: set by the mount and the driver install before initialisation.
struct yaffs_param {
    const char *name;
    int inband_tags;
    u32 total_bytes_per_chunk;
    u32 chunks_per_block;
    u32 start_block;
    u32 end_block;
    u32 n_reserved_blocks;
    int n_caches;
    int use_nand_ecc;
    int no_tags_ecc;
    int is_yaffs2;
    int empty_lost_n_found;
    int refresh_period;
    u8 skip_checkpt_rd;
    u8 skip_checkpt_wr;
    void (*remove_obj_fn)(struct yaffs_obj *obj);
    void (*sb_dirty_fn)(struct yaffs_dev *dev);
    unsigned (*gc_control_fn)(struct yaffs_dev *dev);
    int use_header_file_size;
    int disable_lazy_load;
    int deferred_dir_update;
    int always_check_erased;
    int disable_summary;
    int disable_bad_block_mrk;
    int defer_erase;
};

// Driver table: chunk and block numbers are the flash's own. Results 1 or 0.
struct yaffs_driver {
    int (*write_chunk)(struct yaffs_dev *dev, int nand_chunk, const u8 *data, int data_len,
                       const u8 *oob, int oob_len);
    int (*read_chunk)(struct yaffs_dev *dev, int nand_chunk, u8 *data, int data_len, u8 *oob,
                      int oob_len, enum yaffs_ecc_result *ecc_result);
    int (*erase)(struct yaffs_dev *dev, int block_no);
    int (*mark_bad)(struct yaffs_dev *dev, int block_no);
    int (*check_bad)(struct yaffs_dev *dev, int block_no); // 1 good, 0 bad
    int (*initialise)(struct yaffs_dev *dev);
    int (*deinitialise)(struct yaffs_dev *dev);
};

// Tagger table: packs the tags of a chunk into its OOB bytes (or its spare) and back.
struct yaffs_tags_handler {
    int (*write_chunk_tags)(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                            const struct yaffs_ext_tags *tags);
    int (*read_chunk_tags)(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                           struct yaffs_ext_tags *tags);
    int (*query_block)(struct yaffs_dev *dev, int block_no, enum yaffs_block_state *state,
                       u32 *seq_number);
    int (*mark_bad)(struct yaffs_dev *dev, int block_no);
};

struct yaffs_allocator;
struct yaffs_summary_tags;
struct yaffs_checkpt_validity;

struct yaffs_dev {
    struct yaffs_param param;
    struct yaffs_driver drv;
    struct yaffs_tags_handler tagger;

    void *os_context;
    void *driver_context;

    // Geometry derived at initialisation.
    u32 data_bytes_per_chunk;
    u16 chunk_grp_bits;
    u16 chunk_grp_size;
    u32 tnode_width;
    u32 tnode_mask;
    u32 tnode_size;
    u32 chunk_shift;
    u32 chunk_div;
    u32 chunk_mask;

    int is_mounted;
    int scanning; // the mount is rebuilding the RAM state: its lists are not yet whole
    int read_only;
    int is_checkpointed;

    int internal_start_block;
    int internal_end_block;
    int block_offset;
    int chunk_offset;

    // Checkpoint stream.
    int checkpt_page_seq;
    int checkpt_byte_count;
    int checkpt_byte_offs;
    u8 *checkpt_buffer;
    int checkpt_open_write;
    int blocks_in_checkpt;
    int checkpt_cur_chunk;
    int checkpt_cur_block;
    int checkpt_next_block;
    int *checkpt_block_list;
    int checkpt_max_blocks;
    u32 checkpt_sum;
    u32 checkpt_xor;
    int checkpt_blocks_required;

    // Block and chunk tables.
    struct yaffs_block_info *block_info;
    u8 *chunk_bits;
    u8 block_info_alt;
    u8 chunk_bits_alt;
    int chunk_bit_stride;
    int n_erased_blocks;
    int alloc_block;
    u32 alloc_page;
    int alloc_block_finder;
    // The block of unknown erased state whose first write was read back (0: none yet).
    int read_back_block;

    // Objects.
    struct yaffs_allocator *allocator;
    int n_obj;
    int n_tnodes;
    struct yaffs_obj_bucket obj_bucket[YAFFS_NOBJECT_BUCKETS];
    u32 bucket_finder;

    int n_free_chunks;

    // Garbage collection.
    u32 *gc_cleanup_list;
    u32 n_clean_ups;
    unsigned has_pending_prioritised_gc;
    unsigned gc_disable;
    unsigned gc_block_finder;
    unsigned gc_dirtiest;
    unsigned gc_pages_in_use;
    unsigned gc_not_done;
    unsigned gc_block;
    unsigned gc_chunk;
    unsigned gc_skip;
    struct yaffs_summary_tags *gc_sum_tags;

    struct yaffs_obj *root_dir;
    struct yaffs_obj *lost_n_found;

    struct yaffs_cache *cache;
    int cache_last_use;

    struct yaffs_obj *unlinked_dir;
    struct yaffs_obj *del_dir;
    int n_deleted_files;
    int n_unlinked_files;
    int n_bg_deletions;

    struct yaffs_buffer temp_buffer[YAFFS_N_TEMP_BUFFERS];
    int max_temp;
    int temp_in_use;
    int unmanaged_buffer_allocs;
    int unmanaged_buffer_deallocs;

    // yaffs2 state.
    unsigned seq_number;
    unsigned oldest_dirty_seq;
    unsigned oldest_dirty_block;
    u32 refresh_due;
    struct list_head dirty_dirs;

    // Summary of the block being filled.
    int chunks_per_summary;
    struct yaffs_summary_tags *sum_tags;

    // Statistics.
    u32 n_page_writes;
    u32 n_page_reads;
    u32 n_erasures;
    u32 n_bad_markings;
    u32 n_erase_failures;
    u32 n_gc_copies;
    u32 all_gcs;
    u32 passive_gc_count;
    u32 oldest_dirty_gc_count;
    u32 n_gc_blocks;
    u32 bg_gcs;
    u32 n_retried_writes;
    // The last chunk write the flash was asked for failed (cleared by the next that succeeds):
    // what a change that could not be made tells its caller.
    u8 last_write_failed;
    u32 n_retired_blocks;
    u32 n_ecc_fixed;
    u32 n_ecc_unfixed;
    u32 n_tags_ecc_fixed;
    u32 n_tags_ecc_unfixed;
    u32 n_deletions;
    u32 n_unmarked_deletions;
    u32 refresh_count;
    u32 cache_hits;
    u32 tags_used;
    u32 summary_used;
};

// Accessors shared by the whole core.
struct yaffs_block_info *yaffs_get_block_info(struct yaffs_dev *dev, int blk);
struct yaffs_obj *yaffs_root(struct yaffs_dev *dev);

// Chunk bitmap: bit p of a block's chunk_bit_stride bytes is bit p % 8 of byte p / 8.
u8 *yaffs_block_bits(struct yaffs_dev *dev, int blk);
void yaffs_clear_chunk_bits(struct yaffs_dev *dev, int blk);
void yaffs_clear_chunk_bit(struct yaffs_dev *dev, int blk, int chunk);
void yaffs_set_chunk_bit(struct yaffs_dev *dev, int blk, int chunk);
int yaffs_check_chunk_bit(struct yaffs_dev *dev, int blk, int chunk);
int yaffs_still_some_chunks(struct yaffs_dev *dev, int blk);
int yaffs_count_chunk_bits(struct yaffs_dev *dev, int blk);

// ECC trouble on a chunk of the block (from the NAND access layer or a failed write).
void yaffs_handle_chunk_error(struct yaffs_dev *dev, struct yaffs_block_info *bi);
// Records a written chunk's tags in the summary of the block being filled; 1.
int yaffs_summary_add(struct yaffs_dev *dev, struct yaffs_ext_tags *tags, int chunk_in_nand);
