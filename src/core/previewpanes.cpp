/*
 * Hands out one process-wide set of panes, built on first use.
 */
#include "core/previewpanes.h"

PreviewPanes& previewPanes()
{
    static PreviewPanes panes;
    return panes;
}
