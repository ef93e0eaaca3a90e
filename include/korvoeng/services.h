// Engine services: the buffered file layer (P_ functions), the console
// stand-ins, the generic progress dialog and the message pump with its cancel
// flag. The engine uses them for every file it reads or writes; the program may
// use them too.
//
// Threading: every function is called from the thread that drives the engine
// (the user-interface thread); only EVT_Cancel may be called from anywhere.
// No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- File handles ---------------------------------------------------------
//
// A file handle is an int32_t:
//   0                 none (the failure result of P_fopen)
//   P_CONSOLE_IN      console input: reading asks for a line through P_gets
//   P_CONSOLE_OUT,
//   P_CONSOLE_ERR     console outputs: writing shows the text through P_puts
//   positive          a file opened by P_fopen, valid until P_fclose
//
// Files are read and written in 64 KB blocks (P_BLOCK_SIZE). The system file
// is open only while a block moves between the buffer and the disk, so an open
// P_ file holds no file descriptor. Text mode (the default): on reading, CR LF
// reads as LF (a lone CR stays) and a byte 0x1A ends the file; on writing, LF
// is written as CR LF. Binary mode ("b") passes every byte. Offsets and
// positions are raw bytes of the file, whatever the mode.
enum { P_CONSOLE_IN = -1, P_CONSOLE_OUT = -2, P_CONSOLE_ERR = -3 };
enum { P_EOF = -1 };
enum { P_BLOCK_SIZE = 65536, P_MAX_PATH = 255, P_PRINTF_MAX = 2048, P_GETS_MAX = 249 };
enum { P_SEEK_SET = 0, P_SEEK_CUR = 1, P_SEEK_END = 2 };

// Opens path (at most P_MAX_PATH characters; "\" is taken as "/"). Mode
// letters, either case, exactly one of r/w/a plus any of b/n:
//   "r" read an existing regular file (read-only);
//   "w" create or truncate, then read-write;
//   "a" open or create, then read-write positioned at the end (the last partial
//       block is loaded; a seek may move the position back);
//   "b" binary; "n" asks that the file not be inherited by child processes,
//       which is always the case here, so it is accepted and changes nothing.
// Any other letter, a missing or doubled r/w/a, a too long or empty path or a
// failing open → 0. Returns a positive handle on success.
KORVO_API int32_t P_fopen(const char* path, const char* mode);

// Writes pending output and frees the file. Returns 0; -1 when writing the
// pending output or closing the system file failed, or the handle is unknown
// (the file is freed all the same). Handle 0 → 1; console handles → 0.
KORVO_API int32_t P_fclose(int32_t file);

// Next character (0..255), or P_EOF at the end of the file or on an error
// (P_feof/P_ferror tell which). On P_CONSOLE_IN: the first character of a line
// asked through P_gets, LF for an empty line, P_EOF when the user cancels.
KORVO_API int32_t P_fgetc(int32_t file);

// Pushes one character back (the next read returns it; one character at a
// time; clears the end-of-file flag). Returns ch as 0..255, or P_EOF when ch is
// P_EOF, a character is already pushed back or the handle is not a file.
// P_ftell does not account for the pushed-back character.
KORVO_API int32_t P_ungetc(int32_t ch, int32_t file);

// Reads a line into buffer: stops after a LF (kept) or after size - 1
// characters, whichever comes first, and always terminates buffer when size >=
// 1; never writes more than size bytes. Returns buffer, or NULL when nothing
// was read before the end of the file or an error (buffer[0] is then 0), or
// when buffer is NULL or size < 1.
KORVO_API char* P_fgets(char* buffer, int32_t size, int32_t file);

// Reads up to count items of size bytes into buffer (size * count bytes).
// Returns the number of complete items read; fewer at the end of the file or
// on an error.
KORVO_API int32_t P_fread(void* buffer, int32_t size, int32_t count, int32_t file);

// Writes one character (text mode: LF as CR LF). Returns ch as 0..255 or
// P_EOF. Writing to a file opened with "r" fails and sets its error flag.
KORVO_API int32_t P_fputc(int32_t ch, int32_t file);

// Writes a NUL-terminated text. Returns 0 or P_EOF.
KORVO_API int32_t P_fputs(const char* text, int32_t file);

// Formats into a buffer of P_PRINTF_MAX characters (longer results are cut to
// P_PRINTF_MAX - 1 characters) and writes it. Returns the number of characters
// written, or -1.
KORVO_API int32_t P_fprintf(int32_t file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes count items of size bytes from buffer. Returns the number of complete
// items written.
KORVO_API int32_t P_fwrite(const void* buffer, int32_t size, int32_t count, int32_t file);

// Moves the position to offset bytes from the start (P_SEEK_SET), the current
// position (P_SEEK_CUR) or the end (P_SEEK_END). Clears the error and
// end-of-file flags and a pushed-back character. A position beyond the end is
// allowed (writing there fills the gap with zero bytes). Returns 0, or -1 for a
// negative result, a bad origin, an I/O failure or a handle that is not a file.
KORVO_API int32_t P_fseek(int32_t file, int32_t offset, int32_t origin);

// The current position in bytes from the start of the file (block start +
// position in the block), or -1 for a handle that is not a file.
KORVO_API int32_t P_ftell(int32_t file);

// Writes pending output of file to disk; file 0 flushes every open file.
// Returns 0 or -1.
KORVO_API int32_t P_fflush(int32_t file);

// End-of-file and error flags: nonzero when set; 0 for handles that are not files.
KORVO_API int32_t P_feof(int32_t file);
KORVO_API int32_t P_ferror(int32_t file);

// ---- Console stand-ins ----------------------------------------------------
//
// Through the host: each beeps and shows a modal box owned by the window that
// has the focus.

// Formats the text (any length) and shows it with the caption "printf(...)".
// Returns the number of characters shown, or -1.
KORVO_API int32_t P_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows text with the caption "puts(...)". Returns 0, or -1 for NULL.
KORVO_API int32_t P_puts(const char* text);
// Asks for a line in an input box titled "gets()" and copies at most
// P_GETS_MAX characters plus a terminating NUL into buffer, which must hold at
// least P_GETS_MAX + 1 (250) bytes. Returns buffer, or NULL when the user
// cancels (buffer[0] is then 0) or buffer is NULL.
KORVO_API char* P_gets(char* buffer);
// Shows code ("%d") with the caption "exit(...)". Ends nothing: it returns.
KORVO_API void P_exit(int32_t code);

// ---- Progress dialog and message pump -------------------------------------

// An opaque window identity; 0 = none.
typedef uintptr_t XdbWindow;
// Called when the user presses the generic dialog's Cancel button.
typedef void (*XdbCancelFunction)(void);

// The window that has the focus (0 when none).
KORVO_API XdbWindow xdbGetToplevel(void);

// Opens the generic progress dialog (one at a time: an open one is closed
// first) with title and the text line text. maxLength cuts the progress texts
// of later redraws (1..255; anything else means 255). The Cancel button exists
// only when cancel is not NULL; pressing it calls cancel from within the
// message pump. Returns the dialog, never 0.
KORVO_API XdbWindow xdbCreateGenericDialog(XdbWindow owner, const char* title, const char* text,
                                           int32_t maxLength, XdbCancelFunction cancel);

// Dispatches pending messages, then shows text (cut to the maximum length) in
// the progress field unless it equals the text shown last, then dispatches
// again. A text that reads as a number followed by the word "%" (leading
// spaces allowed, e.g. "  50 %") is drawn as a bar filled to that percentage;
// any other text is shown as it is. flag has no effect. Without an open dialog
// only the messages are dispatched.
KORVO_API void xdbRedrawGenericDialog(const char* text, int32_t flag);

// Closes dialog when it is the open one; anything else is ignored.
KORVO_API void xdbDestroyGenericDialog(XdbWindow dialog);

// Opens the generic dialog as the monitor-download progress ("Monitor
// Downloading", "Now downloading new Monitor firmware.", progress texts of up to
// 40 characters, no Cancel button) and resets the shown percentage.
KORVO_API XdbWindow xdbCreateMonitorDialog(XdbWindow owner);

// Shows the position of file as a percentage of its size at open ("%ld %%"),
// redrawing only when the percentage differs from the one shown last.
KORVO_API void xdbMonitorRedraw(int32_t file);

// Raises the engine's cancel request. Safe from any thread.
KORVO_API void EVT_Cancel(void);

// Dispatches the pending user-interface messages one at a time. After each
// dispatched message, a raised cancel request is cleared and 1 returned. When
// no message is pending, returns 0 and leaves a raised request in place (it is
// seen by the next call that dispatches a message).
KORVO_API int32_t XDB_EventLoop(void);

#ifdef __cplusplus
}
#endif
