// Copying the newest part of the kernel log, for a crash-log module.
#pragma once

extern "C" {
// Fills buf with the newest log text that fits (oldest records dropped whole), formatted as for
// the log readers without a level prefix, zero bytes after it up to the end of buf.
void get_some_log(char *buf, unsigned int size);
}
