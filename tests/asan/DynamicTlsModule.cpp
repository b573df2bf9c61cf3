// A shared object with a thread-local block of 16 bytes: opened at run time, each thread gets
// its block from malloc the first time it touches it.
namespace {
thread_local char block[16];
}

extern "C" char* rfDynamicTlsBlock() { return block; }
