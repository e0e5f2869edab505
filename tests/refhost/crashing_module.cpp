// A library whose own start-up crashes, as a corrupt one can once its
// headers passed: the host must end with one line naming it, not a core.
#include <signal.h>

namespace {

__attribute__((constructor)) void crash_on_load() { raise(SIGSEGV); }

}  // namespace
