// Marks the module's exports: C linkage and, as the build hides everything
// else, the only symbols a renderer sees.
#pragma once

#ifdef _WIN32
#define QLB_EXPORT extern "C" __declspec(dllexport)
#else
#define QLB_EXPORT extern "C" __attribute__((visibility("default")))
#endif
