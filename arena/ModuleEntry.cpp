// The DLL's entry point on Windows, linked into the shared library only (a
// static library must leave DllMain to the program or DLL it becomes part
// of). The loader would call it for every thread the host starts and ends;
// the arena needs no such notice, its record being constant-initialised for
// every thread with nothing to run at thread end, so process attach opts out
// of the rest. The one piece of shut-down work: unloaded while the process
// goes on, the DLL gives back the heap's fiber-local slot (Heap.cpp), whose
// thread-end callback would otherwise lie in unloaded code. At process exit
// nothing needs giving back.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "ThreadArena.h"

#if defined(__MINGW32__)
// The loader refuses DisableThreadLibraryCalls for a module with a static TLS
// directory. MinGW-w64's start-up code gives every DLL one, through the
// callback below, whose definition in its library brings the directory with
// it; the callback only initialises native __thread data, which gcc does not
// emit on this target (thread_local is emulated over TlsAlloc slots, with no
// directory), and runs the thread-exit destructors of the win32 thread model,
// which nothing here registers. Defined as null, the start-up code skips it
// and the directory stays out.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) QELExpDetail::ReleaseKeptSlot();
  return TRUE;
}
