// LaunchThread: the fire-and-forget start of a worker thread. Unlike
// PortableThread::RunPortableThread it raises ThreadPoolError when no thread can
// be made.
#pragma once

class ThreadPoolError {};

// Runs function(argument) on a new detached thread; exceptions the function lets
// escape are dropped there.
void LaunchThread(void (*function)(void*), void* argument);
