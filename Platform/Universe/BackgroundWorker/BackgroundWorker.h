// BackgroundWorker: the base of long-running polling workers. Its thread wakes every
// cTickMilliseconds, and while not paused calls DoWork whenever the pause DoWork
// asked for last time has run out. The owner talks to the thread through single
// request and acknowledgement flags (shutdown, pause, resume). The owner deletes a
// launched worker only once its thread has ended: after a successful Shutdown, or when
// WaitForEnd says so (an unexpected exception from DoWork ends the thread without
// acknowledging a shutdown). Until then the thread uses the object.
#pragma once

#include <atomic>
#include <cstdint>

// Thrown by DoWork when it sees a shutdown or pause request in the middle of its
// work; the worker thread catches it and goes on polling.
class InterruptWorkException {};

class BackgroundWorker {
public:
  static constexpr uint32_t cTickMilliseconds = 100;
  static constexpr uint32_t cEndPollMilliseconds = 10;  // how often WaitForEnd looks

  explicit BackgroundWorker(bool startPaused);
  virtual ~BackgroundWorker();
  // Does one piece of work; returns the milliseconds until the next call (rounded up
  // to whole ticks; 0 means the next tick).
  virtual uint32_t DoWork() = 0;

  // Starts the worker thread; throws ThreadPoolError when none can be made.
  void Launch();

  // Each sets its request and waits up to that many one-second sleeps for the
  // worker's acknowledgement; returns whether it came.
  // Shutdown also waits for the thread's end, so a true result lets the owner delete.
  bool Shutdown(unsigned seconds);
  bool Pause(unsigned seconds);
  bool Resume(unsigned seconds);
  // Waits up to that many seconds for the thread of a launched worker to end; returns
  // whether it has. From then on the thread no longer touches the object.
  bool WaitForEnd(unsigned seconds);

  bool Paused() const { return paused; }

  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

protected:
  // Request flags are set by the owner and cleared by the worker; acknowledgement
  // flags are cleared by the owner before a request and set by the worker.
  std::atomic<bool> shutdownRequested{false};
  std::atomic<bool> shutdownDone{false};
  std::atomic<bool> pauseRequested{false};
  std::atomic<bool> pauseDone{false};
  std::atomic<bool> resumeRequested{false};
  std::atomic<bool> resumeDone{false};

private:
  static void ThreadRoutine(void* worker);
  void Run();
  static bool Request(std::atomic<bool>& request, std::atomic<bool>& done, unsigned seconds);

  const bool startPaused;
  std::atomic<bool> paused{false};
  std::atomic<bool> ended{false};  // set by the thread as its last act
};

// Pauses a worker for its own lifetime. Nothing in the system uses it.
class PauseBackgroundWorker {
public:
  PauseBackgroundWorker(BackgroundWorker& worker, unsigned seconds);
  ~PauseBackgroundWorker();
  PauseBackgroundWorker(const PauseBackgroundWorker&) = delete;
  PauseBackgroundWorker& operator=(const PauseBackgroundWorker&) = delete;

private:
  BackgroundWorker& worker;
  unsigned seconds;
};
