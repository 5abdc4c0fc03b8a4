// The movie probe: decides with FFmpeg whether a file is an importable movie
// and fills its movie record (path, size, duration, one video track and at
// most one audio track). Reads only; decodes no frame; logs nothing.
#pragma once

#include <memory>

#include <wx/string.h>

#include "core/movierecords.h"

enum : int {
    PROBE_ERR_SIZE = -1,          // the file's size can't be read
    PROBE_ERR_OPEN = -2,          // not a container FFmpeg opens
    PROBE_ERR_STREAM_INFO = -3,   // its streams can't be read
    PROBE_ERR_NO_VIDEO = -4,      // no streams, or no video stream (a cover picture is none)
    PROBE_ERR_AUDIO_DECODER = -5, // an audio stream without a decoder
    PROBE_ERR_AUDIO_OPEN = -6,    // the audio decoder fails to open
    PROBE_ERR_VIDEO_DECODER = -7, // no decoder for the video stream
    PROBE_ERR_VIDEO_OPEN = -8,    // the video decoder fails to open
};

// Returns 0 when the movie is importable, a negative code otherwise. `path`
// and `size` are written in any case, the tracks as far as they were found.
int probeMovie(std::shared_ptr<ffmpegMovieInfo> info, const wxString& path);
