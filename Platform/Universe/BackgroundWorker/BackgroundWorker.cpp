#include "Platform/Universe/BackgroundWorker/BackgroundWorker.h"

#include "Platform/Universe/Foundation/LaunchThread.h"
#include "Platform/Universe/Foundation/MilliSecondSleep.h"

BackgroundWorker::BackgroundWorker(bool startPaused) : startPaused(startPaused) {}

BackgroundWorker::~BackgroundWorker() = default;

void BackgroundWorker::Launch()
{
  LaunchThread(ThreadRoutine, this);
}

void BackgroundWorker::ThreadRoutine(void* worker)
{
  static_cast<BackgroundWorker*>(worker)->Run();
}

void BackgroundWorker::Run()
{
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
  shutdownDone = true; // the last touch of the object
}

bool BackgroundWorker::Request(std::atomic<bool>& request, std::atomic<bool>& done, unsigned seconds)
{
  done = false;
  request = true;
  for (unsigned waits = 0; !done && waits < seconds; ++waits)
    MilliSecondSleep(1000);
  return done;
}

bool BackgroundWorker::Shutdown(unsigned seconds)
{
  return Request(shutdownRequested, shutdownDone, seconds);
}

bool BackgroundWorker::Pause(unsigned seconds)
{
  return Request(pauseRequested, pauseDone, seconds);
}

bool BackgroundWorker::Resume(unsigned seconds)
{
  return Request(resumeRequested, resumeDone, seconds);
}

PauseBackgroundWorker::PauseBackgroundWorker(BackgroundWorker& worker, unsigned seconds)
  : worker(worker), seconds(seconds)
{
  worker.Pause(seconds);
}

PauseBackgroundWorker::~PauseBackgroundWorker()
{
  worker.Resume(seconds);
}
