// Opens the built library the way a host does, by file name, and finds the
// marker by its plain name. The binary does not link the library, so the
// handle comes from this dlopen (LoadLibrary on Windows) alone.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>

#ifndef QELEXP_LIBRARY_FILE
#error "QELEXP_LIBRARY_FILE must name the built shared library"
#endif

namespace {

#if defined(_WIN32)
constexpr const char* kLibraryName = "libQELExpExactArithmetic-1.dll";
#else
constexpr const char* kLibraryName = "libQELExpExactArithmetic.so";
#endif

class LoadedLibrary : public ::testing::Test {
 protected:
#if defined(_WIN32)
  // The DLL lies beside the test, where LoadLibrary looks first.
  void SetUp() override {
    handle_ = LoadLibraryA(QELEXP_LIBRARY_FILE);
    ASSERT_NE(handle_, nullptr) << "LoadLibrary failed: " << GetLastError();
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_NE(FreeLibrary(handle_), 0);
    }
  }
  void* Find(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(handle_, name)); }
  static std::string FileOf(void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
      return {};
    }
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
  }

  HMODULE handle_ = nullptr;
#else
  void SetUp() override {
    handle_ = dlopen(QELEXP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0) << dlerror();
    }
  }
  void* Find(const char* name) const { return dlsym(handle_, name); }
  static std::string FileOf(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
  }

  void* handle_ = nullptr;
#endif
};

TEST_F(LoadedLibrary, TheMarkerIsFoundByItsPlainNameAndReturnsOne) {
  void* symbol = Find("VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic");
  ASSERT_NE(symbol, nullptr);
  using Marker = int (*)();
  const Marker marker = reinterpret_cast<Marker>(symbol);
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);

  // The symbol lies in the library that was opened, not somewhere else.
  const std::string file = FileOf(symbol);
  EXPECT_NE(file.find(kLibraryName), std::string::npos) << file;
}

TEST_F(LoadedLibrary, LifeCycleFunctionsAreFoundAndInternalsAreNot) {
  struct Case {
    const char* name;
    bool exported;
  };
  // std::size_t is unsigned long on LP64 (mangled m), unsigned long long on
  // 64-bit Windows (y); a thread-local is emulated there under its own name.
#if defined(_WIN32)
#define QELEXP_SIZE_T "y"
#define QELEXP_THREAD_LOCAL "__emutls_v."
#else
#define QELEXP_SIZE_T "m"
#define QELEXP_THREAD_LOCAL ""
#endif
  const Case cases[] = {
      {"_Z38QELExpSThreadAllocatorLifeCycle_AddRefv", true},
      {"_Z39QELExpSThreadAllocatorLifeCycle_Releasev", true},
      {"_Z37QELExpSThreadAllocatorLifeCycle_Resetv", true},
      {"_Z36QELExpSThreadAllocatorLifeCycle_Markv", true},
      {"_Z38QELExpSThreadAllocatorLifeCycle_Rewind15QELExpArenaMark", true},
      // The marker under a C++ name would mean the extern "C" was lost.
      {"_Z44VANTORIX_ZUNO_INTERNAL_QELExpExactArithmeticv", false},
      // The arena record, its accessor and the carving slow path stay hidden.
      {QELEXP_THREAD_LOCAL "_ZN12QELExpDetail6tArenaE", false},
      {"_ZN12QELExpDetail12CurrentArenaEv", false},
      {"_ZN12QELExpDetail17AllocateWordsSlowE" QELEXP_SIZE_T, false},
      {"_ZN12QELExpDetail12HeapAllocateE" QELEXP_SIZE_T, false},
      {"_ZN12QELExpDetail12TouchedBytesEPKv", false},
  };
#undef QELEXP_SIZE_T
#undef QELEXP_THREAD_LOCAL
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.name) != nullptr, c.exported);
  }
  // The life-cycle functions run through the opened handle.
  using LifeCycle = void (*)();
  auto* addRef = reinterpret_cast<LifeCycle>(Find("_Z38QELExpSThreadAllocatorLifeCycle_AddRefv"));
  auto* release = reinterpret_cast<LifeCycle>(Find("_Z39QELExpSThreadAllocatorLifeCycle_Releasev"));
  ASSERT_NE(addRef, nullptr);
  ASSERT_NE(release, nullptr);
  addRef();
  release();
}

#if defined(_WIN32)

TEST_F(LoadedLibrary, ProcessAttachTurnedThreadNotificationsOff) {
  // The loader keeps one record per module, whose flags say whether it still
  // calls the entry point for threads; DisableThreadLibraryCalls sets the
  // do-not-call bit. The layout is the loader's own (winternl.h declares only
  // part of it): on x86-64 the record starts 0x10 bytes before its
  // memory-order link, holds the base address at 0x30 and the flags at 0x68.
  constexpr std::size_t kLinkOffset = 0x10, kBaseOffset = 0x30, kFlagsOffset = 0x68;
  constexpr ULONG kDontCallForThreads = 0x00040000;
  // gcc 12 takes MinGW-w64's read of the thread block through %gs for an
  // access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const PEB* peb = NtCurrentTeb()->ProcessEnvironmentBlock;
#pragma GCC diagnostic pop
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  bool found = false;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const char* record = reinterpret_cast<const char*>(link) - kLinkOffset;
    void* base = nullptr;
    std::memcpy(&base, record + kBaseOffset, sizeof base);
    if (base != static_cast<void*>(handle_)) continue;
    ULONG flags = 0;
    std::memcpy(&flags, record + kFlagsOffset, sizeof flags);
    EXPECT_NE(flags & kDontCallForThreads, 0u) << std::hex << flags;
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST(UnloadedLibrary, AThreadThatEndsAfterTheDllWasUnloadedEndsCleanly) {
  // A thread computes through the predicates DLL (which brings the core DLL),
  // so the core's heap keeps its block and table for it; then the DLLs are
  // unloaded while the thread still runs, and only then does it end. The
  // core's thread-end return must not be called in unloaded code then.
  HMODULE predicates = LoadLibraryA(QELEXP_PREDICATES_LIBRARY_FILE);
  ASSERT_NE(predicates, nullptr) << GetLastError();
  using Orient2dExact = int (*)(const double*, const double*, const double*);
  const auto orient = reinterpret_cast<Orient2dExact>(
      reinterpret_cast<void*>(GetProcAddress(predicates, "qelexp_orient2d_exact")));
  ASSERT_NE(orient, nullptr);
  HANDLE computed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE unloaded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Work {
    Orient2dExact orient;
    HANDLE computed, unloaded;
    int sign;
  } work{orient, computed, unloaded, 99};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* data) -> DWORD {
        auto* w = static_cast<Work*>(data);
        const double a[2] = {0x1.0000000000001p-1, 0.5}, b[2] = {12, 12}, c[2] = {24, 24};
        w->sign = w->orient(a, b, c);
        SetEvent(w->computed);
        WaitForSingleObject(w->unloaded, INFINITE);
        return 0;
      },
      &work, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(computed, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(work.sign, -1);
  EXPECT_NE(FreeLibrary(predicates), 0);
  EXPECT_EQ(GetModuleHandleA(QELEXP_LIBRARY_FILE), nullptr) << "the core DLL is still loaded";
  SetEvent(unloaded);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD status = 1;
  EXPECT_NE(GetExitCodeThread(thread, &status), 0);
  EXPECT_EQ(status, 0u);
  CloseHandle(thread);
  CloseHandle(computed);
  CloseHandle(unloaded);
}

#endif

}  // namespace
