// Resident memory of the test process, for tests of what grows with a device or with the bytes
// moved.
#pragma once

// A "Name: <kB> kB" line of /proc/self/status ("VmRSS", "RssAnon"), in KiB; -1 where it is missing.
long host_status_kib(const char *name);
