// The stand-in of the first program: reads a script of simple commands (one per line; blank lines
// and lines starting with '#' are skipped) and runs each through the command registry, printing
// what they write on the console. "> file" and ">> file" send a command's output to a file.
#pragma once

#include <cstddef>

// Runs the script at `path`, every line of it whatever its length; -ENOENT when there is no such
// file, else 0 (whether its commands succeeded is kx_init_script_status).
int kx_run_init_script(const char *path);
// The status of the script run last: 0 when every command succeeded, else the status of the last
// command that failed. The kernel program exits with 1 when its /init ended so.
int kx_init_script_status(void);
// Runs one command line (the same syntax as a script line); returns the command's result, or 127
// when no command of that name is registered. A redirection that cannot be written (its file not
// created, a write or the close failing) is shown with its error number and fails the line.
int kx_run_init_line(const char *line);

// Where command output goes (the console: standard output unless a test sets another sink). A
// text sink sees no NUL bytes; a byte sink gets what commands write exactly, with its length.
void kx_init_set_console(void (*write)(const char *text));
void kx_init_set_console_bytes(void (*write)(const char *data, size_t len));
void kx_init_console_write(const char *text);

// For a running command: writes bytes, NULs included, where its output goes (the console or its
// redirection's file).
void kx_init_out_bytes(const char *data, size_t len);
