/*
 * Hands each debug string to the installed sink or, without one, to standard error.
 */
#include "debugoutput.h"

#include <pthread.h>
#include <stdio.h>

static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
static DebugOutputSink s_sink = NULL;
static void* s_context = NULL;

void OutputDebugStringA(const char* text)
{
    if (text == NULL)
        return;
    /* Held across the sink call too, so a sink must not call either function here: the mutex is
       not recursive. */
    pthread_mutex_lock(&s_lock);
    if (s_sink != NULL) {
        s_sink(text, s_context);
    } else {
        fputs(text, stderr);
        fflush(stderr);
    }
    pthread_mutex_unlock(&s_lock);
}

void SetDebugOutputSink(DebugOutputSink sink, void* context)
{
    pthread_mutex_lock(&s_lock);
    s_sink = sink;
    s_context = context;
    pthread_mutex_unlock(&s_lock);
}
