#pragma once

// Runs work on a thread with a small stack, as hosts give the threads on
// which they load plug-ins and restore their state: a recursion too deep for
// it crashes the program instead of passing unseen on a main thread's
// megabytes of stack.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace morvint::test
{

// The smallest stack that hosts give such threads.
constexpr size_t smallHostStack = 256 * 1024;

// Runs `work` to its end on a new thread with a stack of `bytes`; false when
// no such thread could be started.
inline bool runOnSmallStack (const std::function<void()>& work, size_t bytes = smallHostStack)
{
    pthread_attr_t attributes;
    if (pthread_attr_init (&attributes) != 0)
        return false;

    pthread_t thread {};
    const auto body = [] (void* arg) -> void* {
        (*static_cast<const std::function<void()>*> (arg))();
        return nullptr;
    };
    const bool started =
        pthread_attr_setstacksize (&attributes, bytes) == 0
        && pthread_create (&thread, &attributes, body, const_cast<std::function<void()>*> (&work)) == 0;
    pthread_attr_destroy (&attributes);

    if (started)
        pthread_join (thread, nullptr);
    return started;
}

} // namespace morvint::test
