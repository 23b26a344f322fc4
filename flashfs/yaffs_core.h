// Entry points of the file system core: the tnode and object allocator, temporary buffers, chunk
// allocation and block states, objects and directories, header writing, the chunk tree, file data
// and the chunk cache. Every entry runs under the mount's gross lock; the core takes no lock.
#pragma once

#include "flashfs/yaffs_guts.h"
#include "flashfs/yaffs_obj_hdr.h"

extern "C" {
// The module parameter "yaffs.yaffs_wr_attempts": write attempts per chunk, 0 for no limit.
extern unsigned int yaffs_wr_attempts;
}

// Tnode and object allocator: groups of 100, chained through free lists.
struct yaffs_alloc_group {
    struct yaffs_alloc_group *next;
    void *group;
};

struct yaffs_allocator {
    int n_tnodes_created;
    struct yaffs_tnode *free_tnodes; // chained through their first word
    int n_free_tnodes;
    struct yaffs_alloc_group *tnode_groups;
    int n_obj_created;
    struct list_head free_objs; // chained through their siblings node
    int n_free_objects;
    struct yaffs_alloc_group *obj_groups;
};

void yaffs_init_raw_tnodes_and_objs(struct yaffs_dev *dev);
void yaffs_deinit_raw_tnodes_and_objs(struct yaffs_dev *dev);
struct yaffs_tnode *yaffs_alloc_raw_tnode(struct yaffs_dev *dev);
void yaffs_free_raw_tnode(struct yaffs_dev *dev, struct yaffs_tnode *tn);
struct yaffs_obj *yaffs_alloc_raw_obj(struct yaffs_dev *dev);
void yaffs_free_raw_obj(struct yaffs_dev *dev, struct yaffs_obj *obj);
void yaffs_init_tnodes_and_objs(struct yaffs_dev *dev);

// Temporary buffers: at least total_bytes_per_chunk bytes each.
u8 *yaffs_get_temp_buffer(struct yaffs_dev *dev);
void yaffs_release_temp_buffer(struct yaffs_dev *dev, u8 *buffer);

// Chunk allocation, deletion, block states and free space.
int yaffs_write_new_chunk(struct yaffs_dev *dev, const u8 *data, struct yaffs_ext_tags *tags,
                          int use_reserve);
int yaffs_check_alloc_available(struct yaffs_dev *dev, int n_chunks);
void yaffs_skip_rest_of_block(struct yaffs_dev *dev);
void yaffs_chunk_del(struct yaffs_dev *dev, int chunk_id, int mark_flash, int lyn);
void yaffs_block_became_dirty(struct yaffs_dev *dev, int block_no);
int yaffs_check_chunk_erased(struct yaffs_dev *dev, int nand_chunk);
int yaffs_count_free_chunks(struct yaffs_dev *dev);
int yaffs_get_n_free_chunks(struct yaffs_dev *dev);
void yaffs_count_blocks_by_state(struct yaffs_dev *dev, int bs[YAFFS_NUMBER_OF_BLOCK_STATES]);

// Objects.
struct yaffs_obj *yaffs_new_obj(struct yaffs_dev *dev, int number, enum yaffs_obj_type type);
struct yaffs_obj *yaffs_find_by_number(struct yaffs_dev *dev, u32 number);
struct yaffs_obj *yaffs_find_or_create_by_number(struct yaffs_dev *dev, int number,
                                                 enum yaffs_obj_type type);
struct yaffs_obj *yaffs_create_fake_dir(struct yaffs_dev *dev, int number, u32 mode);
int yaffs_create_initial_dir(struct yaffs_dev *dev);
void yaffs_free_obj(struct yaffs_obj *obj);
void yaffs_handle_deferred_free(struct yaffs_obj *obj);

// Directories and names.
void yaffs_add_obj_to_dir(struct yaffs_obj *directory, struct yaffs_obj *obj);
void yaffs_remove_obj_from_dir(struct yaffs_obj *obj);
u16 yaffs_calc_name_sum(const char *name);
void yaffs_set_obj_name(struct yaffs_obj *obj, const char *name);
void yaffs_set_obj_name_from_oh(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh);
void yaffs_fix_null_name(struct yaffs_obj *obj, char *name, int buffer_size);
int yaffs_get_obj_name(struct yaffs_obj *obj, char *name, int buffer_size);
struct yaffs_obj *yaffs_find_by_name(struct yaffs_obj *directory, const char *name);
void yaffs_check_obj_details_loaded(struct yaffs_obj *in);
char *yaffs_clone_str(const char *str);
int yaffs_change_obj_name(struct yaffs_obj *obj, struct yaffs_obj *new_dir, const char *new_name,
                          int force, int shadows);
int yaffs_rename_obj(struct yaffs_obj *old_dir, const char *old_name, struct yaffs_obj *new_dir,
                     const char *new_name);

// Creation.
struct yaffs_obj *yaffs_create_obj(enum yaffs_obj_type type, struct yaffs_obj *parent,
                                   const char *name, u32 mode, u32 uid, u32 gid,
                                   struct yaffs_obj *equiv_obj, const char *alias_str, u32 rdev);
struct yaffs_obj *yaffs_create_file(struct yaffs_obj *parent, const char *name, u32 mode, u32 uid,
                                    u32 gid);
struct yaffs_obj *yaffs_create_dir(struct yaffs_obj *parent, const char *name, u32 mode, u32 uid,
                                   u32 gid);
struct yaffs_obj *yaffs_create_special(struct yaffs_obj *parent, const char *name, u32 mode,
                                       u32 uid, u32 gid, u32 rdev);
struct yaffs_obj *yaffs_create_symlink(struct yaffs_obj *parent, const char *name, u32 mode,
                                       u32 uid, u32 gid, const char *alias);
struct yaffs_obj *yaffs_link_obj(struct yaffs_obj *parent, const char *name,
                                 struct yaffs_obj *equiv_obj);

// Unlinking and deletion.
int yaffs_unlinker(struct yaffs_obj *dir, const char *name);
int yaffs_unlink_obj(struct yaffs_obj *obj);
int yaffs_del_obj(struct yaffs_obj *obj);
int yaffs_del_file(struct yaffs_obj *in);
int yaffs_generic_obj_del(struct yaffs_obj *in);
void yaffs_soft_del_file(struct yaffs_obj *obj);
void yaffs_empty_l_n_f(struct yaffs_obj *lost_n_found);

// Scan and checkpoint support.
void yaffs_link_fixup(struct yaffs_dev *dev, struct list_head *hard_list);
void yaffs_handle_shadowed_obj(struct yaffs_dev *dev, int obj_id, int backward_scanning);
struct yaffs_obj *yaffs_retype_obj(struct yaffs_obj *obj, enum yaffs_obj_type type);
s64 yaffs_oh_to_size(struct yaffs_dev *dev, const struct yaffs_obj_hdr *oh, int do_endian);

// Header writing, directory updates and extended attributes.
struct yaffs_xattr_mod {
    const char *name;
    const void *data;
    int size;
    int flags;
    int result;
};

int yaffs_update_oh(struct yaffs_obj *in, const char *name, int force, int is_shrink, int shadows,
                    struct yaffs_xattr_mod *xmod);
void yaffs_update_parent(struct yaffs_obj *obj);
void yaffs_update_dirty_dirs(struct yaffs_dev *dev);
int yaffs_set_xattrib(struct yaffs_obj *obj, const char *name, const void *value, int size,
                      int flags);
int yaffs_get_xattrib(struct yaffs_obj *obj, const char *name, void *value, int size);
int yaffs_list_xattrib(struct yaffs_obj *obj, char *buffer, int size);
int yaffs_remove_xattrib(struct yaffs_obj *obj, const char *name);

// Extended attribute records in the area after a header (flashfs/yaffs_nameval.cpp). Set flags:
// create only, replace only.
#define YAFFS_XATTR_CREATE 1
#define YAFFS_XATTR_REPLACE 2
int yaffs_nval_find(struct yaffs_dev *dev, const u8 *buf, int bsize, const char *name,
                    int *exist_size);
int yaffs_nval_used(struct yaffs_dev *dev, const u8 *buf, int bsize);
int yaffs_nval_hasvalues(struct yaffs_dev *dev, const u8 *buf, int bsize);
int yaffs_nval_get(struct yaffs_dev *dev, const u8 *buf, int bsize, const char *name, u8 *value,
                   int value_size);
int yaffs_nval_list(struct yaffs_dev *dev, const u8 *buf, int bsize, char *list, int list_size);
int yaffs_nval_set(struct yaffs_dev *dev, u8 *buf, int bsize, const char *name, const u8 *value,
                   int value_size, int flags);
int yaffs_nval_del(struct yaffs_dev *dev, u8 *buf, int bsize, const char *name);

// Attributes: copies between object and header, times, VFS attribute changes and holes
// (flashfs/yaffs_attribs.cpp).
struct iattr;
void yaffs_load_attribs(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh);
void yaffs_load_attribs_oh(struct yaffs_obj_hdr *oh, const struct yaffs_obj *obj);
void yaffs_load_current_time(struct yaffs_obj *obj, int do_a, int do_c);
void yaffs_attribs_init(struct yaffs_obj *obj, u32 gid, u32 uid, u32 rdev);
int yaffs_set_attribs(struct yaffs_obj *obj, const struct iattr *attr);
int yaffs2_handle_hole(struct yaffs_obj *obj, s64 new_size);
// 1 when a chunk can be written now without garbage collection: the block being filled has room
// or an erased block is left.
int yaffs_can_alloc_now(struct yaffs_dev *dev, int n_chunks);

// Consistency checks, run only while the verification trace bits are set
// (flashfs/yaffs_verify.cpp).
int yaffs_skip_verification(struct yaffs_dev *dev);
void yaffs_verify_blk(struct yaffs_dev *dev, struct yaffs_block_info *bi, int n);
void yaffs_verify_collected_blk(struct yaffs_dev *dev, struct yaffs_block_info *bi, int n);
void yaffs_verify_blocks(struct yaffs_dev *dev);
void yaffs_verify_oh(struct yaffs_obj *obj, const struct yaffs_obj_hdr *oh,
                     const struct yaffs_ext_tags *tags, int parent_check);
void yaffs_verify_file(struct yaffs_obj *obj);
void yaffs_verify_obj(struct yaffs_obj *obj);
void yaffs_verify_objects(struct yaffs_dev *dev);
void yaffs_verify_dir(struct yaffs_obj *directory);
void yaffs_verify_obj_in_dir(struct yaffs_obj *obj);
void yaffs_verify_free_chunks(struct yaffs_dev *dev);
int yaffs_verify_file_sane(struct yaffs_obj *obj);

// Queries; a hard link answers for its target.
struct yaffs_obj *yaffs_get_equivalent_obj(struct yaffs_obj *obj);
s64 yaffs_get_obj_length(struct yaffs_obj *obj);
int yaffs_get_obj_link_count(struct yaffs_obj *obj);
int yaffs_get_obj_inode(struct yaffs_obj *obj);
unsigned yaffs_get_obj_type(struct yaffs_obj *obj);
char *yaffs_get_symlink_alias(struct yaffs_obj *obj);
int yaffs_is_non_empty_dir(struct yaffs_obj *obj);

// The chunk tree.
struct yaffs_tnode *yaffs_get_tnode(struct yaffs_dev *dev);
void yaffs_free_tnode(struct yaffs_dev *dev, struct yaffs_tnode *tn);
struct yaffs_tnode *yaffs_find_tnode_0(struct yaffs_dev *dev, struct yaffs_file_var *file_struct,
                                       u32 chunk_id);
struct yaffs_tnode *yaffs_add_find_tnode_0(struct yaffs_dev *dev,
                                           struct yaffs_file_var *file_struct, u32 chunk_id,
                                           struct yaffs_tnode *passed_tn);
void yaffs_load_tnode_0(struct yaffs_dev *dev, struct yaffs_tnode *tn, unsigned pos, unsigned val);
u32 yaffs_get_group_base(struct yaffs_dev *dev, struct yaffs_tnode *tn, unsigned pos);
int yaffs_find_chunk_in_file(struct yaffs_obj *in, int inode_chunk, struct yaffs_ext_tags *tags);
// Like yaffs_find_chunk_in_file, and clears the tree entry of a chunk found.
int yaffs_find_del_file_chunk(struct yaffs_obj *in, int inode_chunk, struct yaffs_ext_tags *tags);
int yaffs_put_chunk_in_file(struct yaffs_obj *in, int inode_chunk, int nand_chunk, int in_scan);
struct yaffs_tnode *yaffs_prune_worker(struct yaffs_dev *dev, struct yaffs_tnode *tn, u32 level,
                                       int del0);
int yaffs_prune_tree(struct yaffs_dev *dev, struct yaffs_file_var *file_struct);
int yaffs_soft_del_worker(struct yaffs_obj *in, struct yaffs_tnode *tn, u32 level,
                          int chunk_offset);

// File data.
void yaffs_addr_to_chunk(struct yaffs_dev *dev, s64 addr, int *chunk_out, u32 *offset_out);
s64 yaffs_max_file_size(struct yaffs_dev *dev);
int yaffs_rd_data_obj(struct yaffs_obj *in, int inode_chunk, u8 *buffer);
int yaffs_wr_data_obj(struct yaffs_obj *in, int inode_chunk, const u8 *buffer, int n_bytes,
                      int use_reserve);
int yaffs_file_rd(struct yaffs_obj *in, u8 *buffer, s64 offset, int n_bytes);
int yaffs_wr_file(struct yaffs_obj *in, const u8 *buffer, s64 offset, int n_bytes,
                  int write_through);
int yaffs_do_file_wr(struct yaffs_obj *in, const u8 *buffer, s64 offset, int n_bytes,
                     int write_through);
int yaffs_resize_file(struct yaffs_obj *in, s64 new_size);
void yaffs_resize_file_down(struct yaffs_obj *obj, s64 new_size);
int yaffs_flush_file(struct yaffs_obj *in, int update_time, int data_sync, int discard_cache);

// Chunk cache. The flushes answer 1 when no entry they handled is left dirty.
struct yaffs_cache *yaffs_find_chunk_cache(const struct yaffs_obj *obj, int chunk_id);
void yaffs_use_cache(struct yaffs_dev *dev, struct yaffs_cache *cache, int is_write);
void yaffs_invalidate_whole_cache(struct yaffs_obj *in);
struct yaffs_cache *yaffs_grab_chunk_cache(struct yaffs_dev *dev);
int yaffs_flush_single_cache(struct yaffs_cache *cache, int discard);
int yaffs_flush_file_cache(struct yaffs_obj *obj, int discard);
int yaffs_flush_whole_cache(struct yaffs_dev *dev, int discard);
int yaffs_obj_cache_dirty(struct yaffs_obj *obj);
int yaffs_count_dirty_caches(struct yaffs_dev *dev);

// Garbage collection: one step (background 0 from the write paths, 1 from the background
// thread), and the background thread's entry, which answers 1 while erased chunks counted before
// its step exceed half of the free chunks after it.
void yaffs_check_gc(struct yaffs_dev *dev, int background);
int yaffs_bg_gc(struct yaffs_dev *dev, unsigned urgency);

// Age of yaffs2 blocks: the timed refresh (a block to collect, or 0), the oldest dirty block
// (recomputed, or only when unknown), and whether a block may be collected yet.
int yaffs2_find_refresh_block(struct yaffs_dev *dev);
void yaffs2_find_oldest_dirty_seq(struct yaffs_dev *dev);
void yaffs_calc_oldest_dirty_seq(struct yaffs_dev *dev);
void yaffs2_update_oldest_dirty_seq(struct yaffs_dev *dev, unsigned block_no,
                                    struct yaffs_block_info *bi);
void yaffs2_clear_oldest_dirty_seq(struct yaffs_dev *dev, struct yaffs_block_info *bi);
int yaffs_block_ok_for_gc(struct yaffs_dev *dev, struct yaffs_block_info *bi);

// Checkpoints (flashfs/yaffs_checkpt.cpp) and the byte-order set-up (flashfs/yaffs_endian.cpp).
void yaffs2_checkpt_invalidate(struct yaffs_dev *dev);
int yaffs_calc_checkpt_blocks_required(struct yaffs_dev *dev);
int yaffs2_checkpt_restore(struct yaffs_dev *dev);
void yaffs_endian_config(struct yaffs_dev *dev);

// Block summaries (yaffs2): the last chunks of a full block hold the tags of its data chunks.
// One entry per data chunk, the words of its packed tags without the sequence number; all zero:
// not known.
struct yaffs_summary_tags {
    u32 obj_id;
    u32 chunk_id;
    u32 n_bytes;
};

// At the start of every summary chunk; sum is that of all entry bytes of the block.
struct yaffs_summary_header {
    u32 version;
    u32 block;
    u32 seq;
    u32 sum;
};

// Sets chunks_per_summary and the RAM summaries; 0 when memory ran out.
int yaffs_summary_init(struct yaffs_dev *dev);
void yaffs_summary_deinit(struct yaffs_dev *dev);
void yaffs_summary_clear(struct yaffs_dev *dev);
// Writes the RAM summary into the last chunks of block blk; the last chunk write's result.
int yaffs_summary_write(struct yaffs_dev *dev, int blk);
// 1 when the block carries a valid summary, which is then in st (always dev->sum_tags).
int yaffs_summary_read(struct yaffs_dev *dev, struct yaffs_summary_tags *st, int blk);
// Tags of data chunk `chunk_in_block` from the summary last read; 0 for a chunk it does not hold.
int yaffs_summary_fetch(struct yaffs_dev *dev, struct yaffs_ext_tags *tags, int chunk_in_block,
                        u32 seq_number);
// Gives back the summary chunks of a block being collected.
void yaffs_summary_gc(struct yaffs_dev *dev, int blk);
// Refills the RAM summary from the chunks already written into the allocation block.
void yaffs_summary_rebuild(struct yaffs_dev *dev);
// Writes the allocation block's summary now, unwritten data chunks as ignored; the caller then
// makes the block full.
void yaffs_summary_close(struct yaffs_dev *dev);

// Device initialisation and teardown. Results 1 or 0; yaffs_deinitialise gives the driver's
// deinitialise result (1 without one), or 0 when the device was not mounted.
int yaffs_ll_init(struct yaffs_dev *dev);
int yaffs_guts_initialise(struct yaffs_dev *dev);
int yaffs_deinitialise(struct yaffs_dev *dev);
int yaffs_init_blocks(struct yaffs_dev *dev);
void yaffs_deinit_blocks(struct yaffs_dev *dev);

// Mount scans: 1 done, 0 when memory ran out.
struct yaffs_block_index {
    u32 seq;
    u32 block;
};
int yaffs2_ybicmp(const void *a, const void *b);
int yaffs2_scan_backwards(struct yaffs_dev *dev);
int yaffs1_scan(struct yaffs_dev *dev);
// The parent of a scanned object from its header, or lost+found when there is no usable one;
// sets *alloc_failed (and gives NULL) when the parent could not be created.
struct yaffs_obj *yaffs_scan_parent(struct yaffs_dev *dev, struct yaffs_obj *in, u32 parent_id,
                                    bool *alloc_failed);
// An erase cut short can leave a block whose first chunk is erased but not its last; it is not
// empty, and writing into it would program over old data. The scans erase such a block again.
bool yaffs_scan_half_erased(struct yaffs_dev *dev, int blk);
void yaffs_scan_redo_erase(struct yaffs_dev *dev, int blk);
