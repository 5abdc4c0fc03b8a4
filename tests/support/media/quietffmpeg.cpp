/*
 * Sets FFmpeg's process-wide log level to quiet before the tests run.
 */
#include "quietffmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

void QuietFfmpeg::SetUp()
{
    av_log_set_level(AV_LOG_QUIET);
}
