#include "Platform/Universe/BackgroundWorker/BackgroundWorker.h"

#include "Platform/Universe/Foundation/LaunchThread.h"
#include "Platform/Universe/Basics/MilliSecondSleep.h"

// A worker made paused reads as paused from the start, so its owner may configure it
// before its thread has run at all.
BackgroundWorker::BackgroundWorker(bool startPaused) : startPaused(startPaused), paused(startPaused) {}

BackgroundWorker::~BackgroundWorker() = default;

void BackgroundWorker::Launch() { LaunchThread(ThreadRoutine, this); }

void BackgroundWorker::ThreadRoutine(void* opaque) {
  BackgroundWorker* worker = static_cast<BackgroundWorker*>(opaque);
  try {
    worker->Run();
  } catch (...) {
    // Any other exception from DoWork ends the thread without acknowledging a
    // shutdown. It is dropped here, not by the launcher, so that the end is marked.
  }
  worker->ended = true;  // the last touch of the object, on every path
}

void BackgroundWorker::Run() {
  uint32_t countdown = 0;
  paused = startPaused;
  // Each acknowledgement clears its request before it is set: the owner may start
  // the next request, or delete the worker, as soon as it sees the acknowledgement.
  while (!shutdownRequested) {
    if (pauseRequested) {
      paused = true;
      pauseRequested = false;
      pauseDone = true;
    } else if (resumeRequested) {
      paused = false;
      resumeRequested = false;
      resumeDone = true;
    }
    if (!paused && countdown == 0) {
      try {
        countdown = DoWork();
      } catch (const InterruptWorkException&) {
        countdown = 0;
      }
    }
    countdown = countdown >= cTickMilliseconds ? countdown - cTickMilliseconds : 0;
    MilliSecondSleep(cTickMilliseconds);
  }
  shutdownRequested = false;
  shutdownDone = true;
}

bool BackgroundWorker::Request(std::atomic<bool>& request, std::atomic<bool>& done, unsigned seconds) {
  done = false;
  request = true;
  for (unsigned waits = 0; !done && waits < seconds; ++waits) MilliSecondSleep(1000);
  return done;
}

bool BackgroundWorker::Shutdown(unsigned seconds) {
  // The thread still returns through Run after its acknowledgement: waiting for its
  // end mark too lets the owner free the worker as soon as this returns true.
  return Request(shutdownRequested, shutdownDone, seconds) && WaitForEnd(seconds);
}

bool BackgroundWorker::WaitForEnd(unsigned seconds) {
  for (uint64_t waited = 0; !ended && waited < uint64_t(seconds) * 1000; waited += cEndPollMilliseconds)
    MilliSecondSleep(cEndPollMilliseconds);
  return ended;
}

bool BackgroundWorker::Pause(unsigned seconds) { return Request(pauseRequested, pauseDone, seconds); }

bool BackgroundWorker::Resume(unsigned seconds) { return Request(resumeRequested, resumeDone, seconds); }

PauseBackgroundWorker::PauseBackgroundWorker(BackgroundWorker& worker, unsigned seconds)
    : worker(worker), seconds(seconds) {
  worker.Pause(seconds);
}

PauseBackgroundWorker::~PauseBackgroundWorker() { worker.Resume(seconds); }
