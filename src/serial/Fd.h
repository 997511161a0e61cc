#pragma once
// TFd: an owned file descriptor, closed when it goes.

#include "base/OwnedHandle.h"

#include <unistd.h>

namespace serial {

struct TFdClose {
    using THandle = int;
    static constexpr int None = -1;
    static void Close(int Fd) { ::close(Fd); }
};

using TFd = base::TOwnedHandle<TFdClose>;

} // namespace serial
