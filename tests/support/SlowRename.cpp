// Preloaded into a program under test (LD_PRELOAD): every rename waits
// PORTBENCH_RENAME_DELAY_MS first, so that a test can act inside the window
// between a file being made and its rename into place.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void Delay()
{
    if (const char* Ms = std::getenv("PORTBENCH_RENAME_DELAY_MS"))
        ::usleep(static_cast<useconds_t>(std::atoi(Ms)) * 1000);
}

template <typename TFunction>
TFunction Next(const char* Name)
{
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" int rename(const char* From, const char* To)
{
    Delay();
    static const auto Real = Next<int (*)(const char*, const char*)>("rename");
    return Real(From, To);
}

extern "C" int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned int Flags)
{
    Delay();
    static const auto Real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return Real(FromDir, From, ToDir, To, Flags);
}
