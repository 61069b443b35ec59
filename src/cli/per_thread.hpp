// oneTBB's per-thread values (tbb::enumerable_thread_specific), for the tools' parallel loops.
// Included through here, never directly: on Windows that header includes windows.h, whose
// empty `near` and `far` macros (left from 16-bit Windows) would erase every later identifier
// of those names. The build defines NOMINMAX and WIN32_LEAN_AND_MEAN for the rest.
#pragma once

#include <tbb/enumerable_thread_specific.h>

#ifdef _WIN32
#undef near
#undef far
#endif
