#include "view/Headroom.h"

#include <new>

#include <sys/mman.h>

namespace view {

bool roomToSpare(std::size_t bytes)
{
    // Reserved, never touched: it takes address space, not memory.
    void *room = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, bytes);
    return true;
}

void needRoomToPaint()
{
    if (!roomToSpare(std::size_t(32) << 20))
        throw std::bad_alloc();
}

} // namespace view
