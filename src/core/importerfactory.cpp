/*
 * Keeps one process-wide table of importer makers by code, guarded by a mutex; a lookup copies the
 * maker under the lock and calls it after releasing it.
 */
#include "core/importerfactory.h"

#include <map>
#include <mutex>

namespace {

std::mutex& makersLock()
{
    static std::mutex lock;
    return lock;
}

std::map<int, ImporterMaker>& makers()
{
    static std::map<int, ImporterMaker> table;
    return table;
}

} // namespace

void setImporterMaker(int code, ImporterMaker maker)
{
    std::lock_guard<std::mutex> guard(makersLock());
    if (maker)
        makers()[code] = std::move(maker);
    else
        makers().erase(code);
}

std::shared_ptr<Decoder> makeImporter(int code, SessionEventHandler& eventHandler)
{
    ImporterMaker maker;
    {
        std::lock_guard<std::mutex> guard(makersLock());
        auto found = makers().find(code);
        if (found == makers().end())
            return nullptr;
        // A copy stays callable even if another thread replaces or erases the entry meanwhile.
        maker = found->second;
    }
    return maker(eventHandler);
}
