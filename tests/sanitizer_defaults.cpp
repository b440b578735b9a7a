// Default options of the sanitizers, linked into every program of a build configured with
// -DARV_SANITIZE=ON, so that tests, tools and the viewer run the same way whether they are
// started by ctest or by hand. Options in ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS
// still override these.
//
// The leak suppressions (lsan.supp) name only libraries, which the leak check finds in the
// allocating stacks by their file names. A library unloaded before the check at exit leaves
// only "<unknown module>" frames, which nothing can match: Mesa unloads its driver when a
// GL display closes. So in these builds dlclose() unloads nothing; every library stays
// mapped until the process ends.

#ifndef ARV_LSAN_SUPPRESSIONS
#error "ARV_LSAN_SUPPRESSIONS must name the leak suppression file"
#endif

extern "C" const char* __asan_default_options() {
    return "detect_leaks=1";
}

extern "C" const char* __lsan_default_options() {
    return "suppressions=" ARV_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

extern "C" int dlclose(void*) {
    return 0;
}
