#pragma once
// Where this build put the programs the tests and the benchmarks start, and
// where its sources are. Only the file the build writes (BuiltPaths.cpp) holds
// these paths: every other file compiles the same in any clone, so the
// compiler cache serves it there.

namespace testkit::built {

extern const char* const VirtualDevice;
extern const char* const Cli;
extern const char* const App;
extern const char* const SourceDir;
// Defined where the tests are built: the library that slows renames.
extern const char* const SlowRename;

} // namespace testkit::built
