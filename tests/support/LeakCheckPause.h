#pragma once

// Qt 6.4's software scene graph leaves the decoded images and raster engines of a destroyed
// window unreachable (indirect leaks only, every frame inside QtGui and QtQuick), so view tests
// leave the allocations made while a window lives out of the leak check. Use-after-free and
// the other checks still run; the models a window drives are leak-checked in their own tests.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
struct LeakCheckPause
{
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause
{
};
#endif
