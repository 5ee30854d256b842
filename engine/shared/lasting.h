// engine/shared/lasting.h
// A record that is made on first use and never destroyed. A record holding a condition
// variable that a thread may still wait on when the process exits (a host's thread in a wait
// with a long limit, a conversion's writer thread waiting for input that will not come) must
// not be destroyed at exit: glibc's pthread_cond_destroy waits for the variable's waiters, and
// the exit would hang for as long as they wait.
#pragma once

#include <new>

template <typename Record>
Record &lasting_record()
{
    alignas(Record) static unsigned char storage[sizeof(Record)];
    static Record *const record = new (storage) Record{};
    return *record;
}
