/*
 * Runs Fontconfig's initialisation once on its own thread and lets a caller block on the shared
 * future; without Fontconfig both functions do nothing.
 */
#include "FontLibrary.h"

#include <future>
#if defined(VESKAR_HAS_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace {

std::future<void> &loading()
{
    static std::future<void> future;
    return future;
}

} // namespace

void FontLibrary::startLoading()
{
#if defined(VESKAR_HAS_FONTCONFIG)
    if (!loading().valid())
        loading() = std::async(std::launch::async, [] { FcInit(); });
#endif
}

void FontLibrary::waitUntilLoaded()
{
    if (loading().valid())
        loading().wait();
}
