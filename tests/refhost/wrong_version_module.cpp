// A shader library that exports every entry point but is version 2: the host
// must refuse it before calling anything else.
#include <stdlib.h>

#include "mi_types.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int quLensBend_version(void) { return 2; }
EXPORT void quLensBend_init(miState *, void *, miBoolean *) { abort(); }
EXPORT void quLensBend_exit(miState *, void *) { abort(); }
EXPORT miBoolean quLensBend(miColor *, miState *, void *) { abort(); }
EXPORT void miSetModuleHandle(void *) { abort(); }
