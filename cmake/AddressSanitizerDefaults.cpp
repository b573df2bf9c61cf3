// Options every binary of the AddressSanitizer build starts with; ASAN_OPTIONS adds to them.
//
// intercept_tls_get_addr=0: GCC 12's runtime records each dynamic thread-local block (those
// of shared objects opened at run time, such as Mesa's driver) and, when the block starts 16
// bytes into a page, reads the 16 bytes before it as a header of glibc 2.19. Under the
// sanitizer those bytes are its own chunk header, so the "range" it then scans for leaks
// starts at a small number and the leak check crashes ("Tracer caught signal 11") after
// every test passed. Where a block lands depends on the machine (thread and CPU counts change
// the allocations before it), so a run that passes here can fail on another machine every
// time. Without the interception nothing is lost: the leak check still reaches those blocks
// through each thread's vector of them, which glibc allocates on the heap.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
