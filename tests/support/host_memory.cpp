// Resident memory of the test process from /proc/self/status.
#include "tests/support/host_memory.h"

#include <cstdio>
#include <cstring>

// Scans the status file line by line and stops at the first line whose whole name matches.
long host_status_kib(const char *name)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[128];
    long kib = -1;
    size_t n = strlen(name);
    while (fgets(line, sizeof line, f)) {
        // Without the colon check, "Rss" would also match "RssAnon:".
        if (!strncmp(line, name, n) && line[n] == ':') {
            sscanf(line + n + 1, "%ld", &kib);
            break;
        }
    }
    fclose(f);
    return kib;
}
