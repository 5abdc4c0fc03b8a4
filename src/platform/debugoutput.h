/*
 * The debugger-output channel. Windows has a debug-string call that tools such
 * as a debugger pick up; this platform has none, so the stand-in writes every
 * string to standard error. Tests can redirect the strings to a sink of their
 * own to check what a component reported.
 */
#ifndef KILN_PLATFORM_DEBUGOUTPUT_H
#define KILN_PLATFORM_DEBUGOUTPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the string unchanged (it carries its own newline). */
void OutputDebugStringA(const char* text);

/* Receives every debug string while installed; NULL restores standard error. */
typedef void (*DebugOutputSink)(const char* text, void* context);
void SetDebugOutputSink(DebugOutputSink sink, void* context);

#ifdef __cplusplus
}
#endif

#endif
