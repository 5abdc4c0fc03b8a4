// Relocatable blocks. A Handle points at the block's master pointer, which
// points at the data; the block record keeps the size beside it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/quicktime/objectregistry.h"
#include "platform/quicktime/quicktime.h"

namespace {

struct HandleBlock {
    Ptr data = nullptr; // the master pointer: a Handle points here
    Size size = 0;
};

// Each thread has its own last result, which the calls below overwrite on success as well as on
// failure.
thread_local OSErr t_memError = noErr;

HandleBlock* blockOf(Handle h)
{
    if (!isLive<QtObjectKind::Handle>(h))
        return nullptr;
    return reinterpret_cast<HandleBlock*>(h); // data is the first member
}

} // namespace

Handle NewHandle(Size byteCount)
{
    if (byteCount < 0) {
        t_memError = paramErr;
        return nullptr;
    }
    auto* block = new (std::nothrow) HandleBlock();
    // The extra byte makes a block of size 0 still get a real, non-null data pointer. calloc
    // clears the contents.
    if (block != nullptr)
        block->data = static_cast<Ptr>(std::calloc(size_t(byteCount) + 1, 1));
    if (block == nullptr || block->data == nullptr) {
        // Deleting null does nothing, so this branch serves both failed allocations.
        delete block;
        t_memError = memFullErr;
        return nullptr;
    }
    block->size = byteCount;
    Handle h = &block->data;
    ObjectRegistry::instance().add(h, QtObjectKind::Handle);
    t_memError = noErr;
    return h;
}

void DisposeHandle(Handle h)
{
    HandleBlock* block = blockOf(h);
    if (block == nullptr) {
        t_memError = nilHandleErr;
        return;
    }
    ObjectRegistry::instance().remove(h, QtObjectKind::Handle);
    std::free(block->data);
    delete block;
    t_memError = noErr;
}

Size GetHandleSize(Handle h)
{
    HandleBlock* block = blockOf(h);
    if (block == nullptr) {
        t_memError = nilHandleErr;
        return 0;
    }
    t_memError = noErr;
    return block->size;
}

// The Handle keeps its value while the data may move, so a data pointer read from it earlier must
// be fetched again.
void SetHandleSize(Handle h, Size newSize)
{
    HandleBlock* block = blockOf(h);
    if (block == nullptr) {
        t_memError = nilHandleErr;
        return;
    }
    if (newSize < 0) {
        t_memError = paramErr;
        return;
    }
    // On failure realloc leaves the old data in place, so the result stays in a local until it is
    // known to be good and the handle remains usable.
    Ptr data = static_cast<Ptr>(std::realloc(block->data, size_t(newSize) + 1));
    if (data == nullptr) {
        t_memError = memFullErr;
        return;
    }
    // Only the added bytes are cleared: growing from 10 to 16 zeroes 6 bytes from offset 10.
    if (newSize > block->size)
        std::memset(data + block->size, 0, size_t(newSize - block->size));
    block->data = data;
    block->size = newSize;
    t_memError = noErr;
}

OSErr MemError(void)
{
    return t_memError;
}
