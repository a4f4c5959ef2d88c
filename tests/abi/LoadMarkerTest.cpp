// Opens the built library the way a host does, by file name, and finds the
// marker by its plain name. The binary does not link the library, so the
// handle comes from this dlopen alone.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#ifndef QELEXP_LIBRARY_FILE
#error "QELEXP_LIBRARY_FILE must name the built shared library"
#endif

namespace {

class LoadedLibrary : public ::testing::Test {
 protected:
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

  void* handle_ = nullptr;
};

TEST_F(LoadedLibrary, TheMarkerIsFoundByItsPlainNameAndReturnsOne) {
  void* symbol = Find("VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic");
  ASSERT_NE(symbol, nullptr) << dlerror();
  using Marker = int (*)();
  const Marker marker = reinterpret_cast<Marker>(symbol);
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);

  // The symbol lies in the library that was opened, not somewhere else.
  Dl_info info{};
  ASSERT_NE(dladdr(symbol, &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_NE(std::string(info.dli_fname).find("libQELExpExactArithmetic.so"), std::string::npos)
      << info.dli_fname;
}

TEST_F(LoadedLibrary, LifeCycleFunctionsAreFoundAndInternalsAreNot) {
  struct Case {
    const char* name;
    bool exported;
  };
  const Case cases[] = {
      {"_Z38QELExpSThreadAllocatorLifeCycle_AddRefv", true},
      {"_Z39QELExpSThreadAllocatorLifeCycle_Releasev", true},
      {"_Z37QELExpSThreadAllocatorLifeCycle_Resetv", true},
      {"_Z36QELExpSThreadAllocatorLifeCycle_Markv", true},
      {"_Z38QELExpSThreadAllocatorLifeCycle_Rewind15QELExpArenaMark", true},
      // The marker under a C++ name would mean the extern "C" was lost.
      {"_Z44VANTORIX_ZUNO_INTERNAL_QELExpExactArithmeticv", false},
      // The arena record, its accessor and the carving slow path stay hidden.
      {"_ZN12QELExpDetail6tArenaE", false},
      {"_ZN12QELExpDetail12CurrentArenaEv", false},
      {"_ZN12QELExpDetail17AllocateWordsSlowEm", false},
      {"_ZN12QELExpDetail12HeapAllocateEm", false},
      {"_ZN12QELExpDetail12TouchedBytesEPKv", false},
  };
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

}  // namespace
