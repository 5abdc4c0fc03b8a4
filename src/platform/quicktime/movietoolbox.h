// The process-wide state of the QuickTime stand-in (QTML initialised, Movie
// Toolbox entered) and the per-thread result of the last call.
#pragma once

#include "platform/quicktime/quicktime.h"

// noErr when Movie Toolbox calls may be made now; otherwise the error they
// fail with. Also records it as the thread's last result.
OSErr movieToolboxReady();
// Records err as this thread's last Movie Toolbox result and answers it.
OSErr setMoviesError(OSErr err);
