/*
 * Loads a small test library through the wrapper class, looks up its entry point, calls it and
 * unloads it again. The failure tests check that a missing symbol, a missing file, a file of
 * another kind and a bare system name are each refused, mostly with an error text to show.
 */
#include "Platform/Win/WinLibrary.h"

#include "tests/Platform/Win/WinTestPaths.h"
#include "tests/support/TestEnv.h"

#include <QFile>

using namespace Win;

namespace {

using IsUpdateCompleteFn = bool (*)(const char *, const char *, const char *);

QString library() { return WinTestBinary(QStringLiteral("libwintest.so")); }

using WinLibraryTest = nuvtest::NuvTest;

TEST_F(WinLibraryTest, LoadsUnderAWindowsNameAndCallsTheEntryPoint)
{
    // Item libraries keep their Windows names; the case of the name does not matter.
    ASSERT_TRUE(QFile::copy(library(), Path("Item.dll")));
    TDynamicLibrary lib;
    ASSERT_TRUE(lib.Load(Path("ITEM.DLL"))) << lib.ErrorText().toStdString();
    EXPECT_EQ(lib.FileName(), Path("Item.dll"));
    // The type is not checked against the library: it must agree with the exported function, or
    // the call is undefined.
    auto fn = lib.Function<IsUpdateCompleteFn>("IsUpdateComplete");
    ASSERT_NE(fn, nullptr);
    // The third text is only tested for null, so an empty one is accepted.
    EXPECT_TRUE(fn("scott", "tiger", ""));
    EXPECT_FALSE(fn("scott", "lion", ""));
    // After this fn points into unloaded code and must not be called.
    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("IsUpdateComplete"), nullptr);
}

TEST_F(WinLibraryTest, MissingEntryPointIsReported)
{
    TDynamicLibrary lib;
    ASSERT_TRUE(lib.Load(library()));
    // The library stays loaded; only the lookup fails, and the error has to name the symbol.
    EXPECT_EQ(lib.Symbol("HandleEvent"), nullptr);
    EXPECT_TRUE(lib.ErrorText().contains(QStringLiteral("HandleEvent"))) << lib.ErrorText().toStdString();
}

TEST_F(WinLibraryTest, FilesThatAreNoLibraryFailToLoad)
{
    TDynamicLibrary lib;
    // At this point the file does not exist. The second attempt finds it and fails on its content
    // instead.
    EXPECT_FALSE(lib.Load(Path("uh.dll")));
    EXPECT_FALSE(lib.ErrorText().isEmpty());
    nuvtest::WriteFile(Path("uh.dll"), "not an ELF file");
    EXPECT_FALSE(lib.Load(Path("uh.dll")));
    EXPECT_FALSE(lib.ErrorText().isEmpty());
    EXPECT_FALSE(lib.IsLoaded());
    // A bare name never goes to the library search path.
    EXPECT_FALSE(lib.Load(QStringLiteral("libc.so.6")));
}

} // namespace
