#pragma once
// Sanitized builds (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer): the programs a
// test starts (build/tessaly, build/mca-sim, workers) write their sanitizer reports into a folder
// of this test program instead of their standard error, where a test that kills or ignores the
// child would never look. The test program's main checks that folder after the tests: any report
// there is printed and fails the run. In an ordinary build both functions do nothing.

namespace tessaly::test {

// Called at the start of main, before any child is started: points the children's
// ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS at a fresh report folder.
void routeChildSanitizerReports();

// Called at the end of main, after the children have ended: prints every report that a child
// wrote and returns how many there were (0: none, or not a sanitized build).
int childSanitizerReports();

}  // namespace tessaly::test
