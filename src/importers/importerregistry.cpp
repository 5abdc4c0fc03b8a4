/*
 * Keeps one availability flag that start-up sets and the QuickTime maker reads, so a failed
 * initialisation leaves that importer without a decoder and the DirectShow one untouched.
 */
#include "importers/importerregistry.h"

#include <atomic>

#include "core/importerfactory.h"
#include "importers/decoderdirectshow.h"
#include "importers/decoderquicktime.h"
#include "platform/quicktime/quicktime.h"

namespace {

// Decided once at start-up, before any session thread exists.
std::atomic<bool> quickTimeAvailable{false};

} // namespace

void startQuickTime()
{
    if (InitializeQTML(0) == noErr)
        quickTimeAvailable = true;
    EnterMovies();
}

void stopQuickTime()
{
    // Undoes start-up in reverse: the Movie Toolbox runs on top of QTML, so it is left first.
    ExitMovies();
    TerminateQTML();
}

bool isQuickTimeAvailable()
{
    return quickTimeAvailable;
}

void registerImporters()
{
    setImporterMaker(IMPORTER_DIRECTSHOW, [](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
        return std::make_shared<DecoderDirectShow>(eventHandler);
    });
    setImporterMaker(IMPORTER_QUICKTIME, [](SessionEventHandler& eventHandler) -> std::shared_ptr<Decoder> {
        // Tested each time a decoder is asked for, not at registration, so registerImporters() may
        // run before startQuickTime().
        if (!isQuickTimeAvailable())
            return nullptr;
        return std::make_shared<DecoderQuickTime>(eventHandler);
    });
}
