// Mount options of the flash file system: a comma-separated list of twelve known names.
#include <cstring>

#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/printk.h"

#define MAX_OPT_LEN 30

int yaffs_parse_options(struct yaffs_options *options, const char *options_str)
{
    char cur_opt[MAX_OPT_LEN + 1];
    int error = 0;
    while (options_str && *options_str && !error) {
        memset(cur_opt, 0, sizeof(cur_opt));
        int p = 0;
        while (*options_str == ',')
            options_str++;
        while (*options_str && *options_str != ',') {
            if (p < MAX_OPT_LEN)
                cur_opt[p++] = *options_str;
            options_str++;
        }
        if (!strcmp(cur_opt, "inband-tags")) {
            options->inband_tags = 1;
        } else if (!strcmp(cur_opt, "tags-ecc-off")) {
            options->tags_ecc_on = 0;
            options->tags_ecc_overridden = 1;
        } else if (!strcmp(cur_opt, "tags-ecc-on")) {
            options->tags_ecc_on = 1;
            options->tags_ecc_overridden = 1;
        } else if (!strcmp(cur_opt, "lazy-loading-off")) {
            options->lazy_loading_enabled = 0;
            options->lazy_loading_overridden = 1;
        } else if (!strcmp(cur_opt, "lazy-loading-on")) {
            options->lazy_loading_enabled = 1;
            options->lazy_loading_overridden = 1;
        } else if (!strcmp(cur_opt, "disable-summary")) {
            options->disable_summary = 1;
        } else if (!strcmp(cur_opt, "empty-lost-and-found-off")) {
            options->empty_lost_and_found = 0;
            options->empty_lost_and_found_overridden = 1;
        } else if (!strcmp(cur_opt, "empty-lost-and-found-on")) {
            options->empty_lost_and_found = 1;
            options->empty_lost_and_found_overridden = 1;
        } else if (!strcmp(cur_opt, "no-cache")) {
            options->no_cache = 1;
        } else if (!strcmp(cur_opt, "no-checkpoint-read")) {
            options->skip_checkpoint_read = 1;
        } else if (!strcmp(cur_opt, "no-checkpoint-write")) {
            options->skip_checkpoint_write = 1;
        } else if (!strcmp(cur_opt, "no-checkpoint")) {
            options->skip_checkpoint_read = 1;
            options->skip_checkpoint_write = 1;
        } else {
            printk(KERN_INFO "yaffs: Bad mount option \"%s\"\n", cur_opt);
            error = 1;
        }
    }
    return error;
}
