/*
 * Creates offscreen ARGB pictures and gives access to their pixels through a PixMap handle.
 * QTNewGWorld registers two addresses, the record and its pixMapMaster field, and the second one
 * serves as the handle. Later calls look these up in the registry before they read through them.
 * The PixMap only refers to the record's own pixel vector, so the handle and base address end with
 * DisposeGWorld.
 */
#include "platform/quicktime/gworldrecord.h"

#include <new>

#include "platform/quicktime/movietoolbox.h"
#include "platform/quicktime/objectregistry.h"
#include "platform/quicktime/standin.h"

namespace {

PixMap* pixMapOf(PixMapHandle pm)
{
    if (!isLive<QtObjectKind::PixMap>(pm))
        return nullptr;
    return *pm;
}

} // namespace

long gworldRowBytes(int width)
{
    // A width of 10 needs 40 bytes, which round up to 64 and give 192 with the padding; a width of
    // 17 needs 68, which give 128 and then 256.
    return ((long(width) * 4 + 63) & ~63L) + 128;
}

OSErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect, CTabHandle /*cTable*/,
                  GDHandle /*aGDevice*/, GWorldFlags /*flags*/)
{
    if (offscreenGWorld == nullptr)
        return paramErr;
    *offscreenGWorld = nullptr;
    OSErr ready = movieToolboxReady();
    if (ready != noErr)
        return ready;
    if (boundsRect == nullptr || pixelFormat != k32ARGBPixelFormat)
        return setMoviesError(paramErr);
    int width = boundsRect->right - boundsRect->left;
    int height = boundsRect->bottom - boundsRect->top;
    // Empty and inverted rectangles are both refused, so the size product below has positive
    // factors.
    if (width <= 0 || height <= 0)
        return setMoviesError(paramErr);
    auto* world = new (std::nothrow) QTGWorldRecord();
    if (world == nullptr)
        return setMoviesError(memFullErr);
    world->bounds = *boundsRect;
    world->width = width;
    world->height = height;
    long rowBytes = gworldRowBytes(width);
    try {
        // The pixels start as zero. A failed allocation throws here and is turned into memFullErr,
        // with the caller's pointer still null.
        world->pixels.assign(size_t(rowBytes) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        delete world;
        return setMoviesError(memFullErr);
    }
    world->pixMap.baseAddr = reinterpret_cast<Ptr>(world->pixels.data());
    world->pixMap.rowBytes = rowBytes;
    world->pixMap.bounds = *boundsRect;
    // The record now holds pointers into itself, so it must not be copied or moved, nor its pixel
    // vector resized.
    world->pixMapMaster = &world->pixMap;
    ObjectRegistry::instance().add(world, QtObjectKind::GWorld);
    ObjectRegistry::instance().add(&world->pixMapMaster, QtObjectKind::PixMap);
    *offscreenGWorld = world;
    return setMoviesError(noErr);
}

void DisposeGWorld(GWorldPtr offscreenGWorld)
{
    if (!ObjectRegistry::instance().remove(offscreenGWorld, QtObjectKind::GWorld)) {
        setMoviesError(paramErr);
        return;
    }
    // The handle's address lies inside the record, so it has to be unregistered before the delete.
    ObjectRegistry::instance().remove(&offscreenGWorld->pixMapMaster, QtObjectKind::PixMap);
    delete offscreenGWorld;
    setMoviesError(noErr);
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld)
{
    if (!isLive<QtObjectKind::GWorld>(offscreenGWorld))
        return nullptr;
    return &offscreenGWorld->pixMapMaster;
}

// Locking only raises a count; the pixels do not move, and GetPixBaseAddr does not look at the
// count.
Boolean LockPixels(PixMapHandle pm)
{
    PixMap* map = pixMapOf(pm);
    if (map == nullptr || QuickTimeCallFails(QuickTimeCall::LockPixels))
        return 0;
    ++map->lockCount;
    return 1;
}

void UnlockPixels(PixMapHandle pm)
{
    PixMap* map = pixMapOf(pm);
    if (map != nullptr && map->lockCount > 0)
        --map->lockCount;
}

Ptr GetPixBaseAddr(PixMapHandle pm)
{
    PixMap* map = pixMapOf(pm);
    return map != nullptr ? map->baseAddr : nullptr;
}

long QTGetPixMapHandleRowBytes(PixMapHandle pm)
{
    PixMap* map = pixMapOf(pm);
    return map != nullptr ? map->rowBytes : 0;
}
