#include "Platform/Universe/HTTP/GetPostHttp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Foundation/PortableThread.h"
#include "Platform/Universe/HTTP/HttpRequest.h"
#include "Platform/Universe/HTTP/ResponseHeaderParser.h"

namespace {

constexpr unsigned cCancelPollMs = 10;

// Who ended the exchange first, claimed once: the caller stopping it before it wakes the
// worker (a cancel, a throwing cancel callback, the time limit), or the worker about to
// commit a whole answer. A stopped exchange never commits; a committing one is no
// longer stopped.
enum Ending : int { cEndingOpen, cEndingStopped, cEndingCommitting };

// The request record of one exchange, held jointly by the caller and its worker and
// freed by the last of them to let go: after a cancel during the host lookup the caller
// returns at once while the worker is still resolving. The socket goes with it, so its
// descriptor is closed only once neither side can touch it.
struct GetPostInfo {
  // Written by the caller before the worker starts.
  HttpURLParts url;
  bool post = false;
  std::string postFile;
  std::string outputFile;  // the GET body or the POST answer; empty: not stored
  HeaderHandler* hook = nullptr;
  HttpProgress progress = nullptr;
  HttpMessage message = nullptr;
  std::string authorization;
  std::string proxyAuthorization;
  std::string proxyHost;
  int proxyPort = 0;
  UniqueFd socket;

  std::atomic<bool> abort{false};       // caller: end after the lookup
  std::atomic<bool> go{false};          // caller: connect
  std::atomic<bool> started{false};     // worker: the flags are live
  std::atomic<bool> lookupDone{false};  // worker: the lookup has returned
  std::atomic<int> ending{cEndingOpen};
  // worker: POST body bytes sent and answer bytes received so far, the time limit's
  // progress (an upload on a slow link receives nothing while it sends)
  std::atomic<uint64_t> moved{0};

  // Each side sleeps on this signal until the other changes a flag it waits for: the
  // caller for started, lookupDone and workerEnded (asking the cancel callback every
  // poll interval meanwhile), the worker for go or abort. Those flags change only under
  // signalMutex, so no change slips in between a check and the sleep. workerEnded is
  // the worker's last write to the record.
  std::mutex signalMutex;
  std::condition_variable signal;
  bool workerEnded = false;  // under signalMutex

  // Written by the worker, read by the caller once the worker has ended.
  int result = cHttpCompleted;
  int status = 0;
  std::string serverChallenge;
  std::string proxyChallenge;
  std::exception_ptr failure;  // what a hook or callback threw on the worker
};
using SharedInfo = std::shared_ptr<GetPostInfo>;

// The callbacks answer false to stop; each sets the cancelled result.
bool Message(GetPostInfo& info, const char* text) {
  if (info.message == nullptr || info.message(text)) return true;
  info.result = cHttpCancelled;
  return false;
}

bool Progress(GetPostInfo& info, unsigned long done) {
  if (info.progress == nullptr || info.progress(done)) return true;
  info.result = cHttpCancelled;
  return false;
}

bool Fail(GetPostInfo& info, int code) {
  info.result = code;
  return false;
}

bool Stopped(const GetPostInfo& info) { return info.ending == cEndingStopped; }

// Sets one of the waited-for flags and wakes the other side.
void Raise(GetPostInfo& info, std::atomic<bool>& flag) {
  {
    std::lock_guard<std::mutex> lock(info.signalMutex);
    flag = true;
  }
  info.signal.notify_all();
}

// The hook's bound, read once its header hook has run, so the hook may set it from the
// answer.
uint64_t BodyBound(const HeaderHandler& hook) {
  return hook.maximumBodyBytes == HeaderHandler::cNoBodyBound ? cHttpDefaultBodyCap : hook.maximumBodyBytes;
}

// Publishes the start, resolves the connection target, waits for go or abort and
// connects; false when the exchange ends here.
bool ResolveAndConnect(GetPostInfo& info) {
  const std::string& target = info.proxyHost.empty() ? info.url.host : info.proxyHost;
  Raise(info, info.started);
  in_addr address{};
  bool resolved = ResolveIPv4(target.c_str(), address);
  Raise(info, info.lookupDone);
  {
    std::unique_lock<std::mutex> lock(info.signalMutex);
    info.signal.wait(lock, [&] { return info.go || info.abort; });
  }
  if (info.abort) return false;
  if (!resolved) return Fail(info, cHttpLookupFailed);

  unsigned short port = info.proxyHost.empty() ? info.url.port : static_cast<unsigned short>(info.proxyPort & 0xFFFF);
  if (!Message(info, "Connecting to server")) return false;
  if (!ConnectIPv4(info.socket.Get(), address, port, cHttpWorkerTimeout)) return Fail(info, cHttpConnectFailed);
  return true;
}

// Builds and sends the request head with the hook's lines; false when the exchange ends.
bool SendRequest(GetPostInfo& info, const char* method, const char* contentLength) {
  if (!FitsHttpRequest(info.url)) return Fail(info, cHttpBadURL);
  Stringy request = MakeRequestHead(method, info.url, !info.proxyHost.empty(), info.authorization.c_str(),
                                    info.proxyAuthorization.c_str(), contentLength);
  unsigned long before = request.GetLength();
  info.hook->ProcessRequestHeader(request);
  // The hook's text goes out as it is; anything but whole lines could shape the request.
  if (!AreWholeHeaderLines(request.GetText() + before, request.GetLength() - before)) return Fail(info, cHttpBadURL);
  request += "\r\n";
  if (!Message(info, "Sending request")) return false;
  if (!SendWhole(info.socket.Get(), request.GetText(), request.GetLength())) return Fail(info, cHttpSendFailed);
  return true;
}

// Reads the answer: the header through the parser into the hook, the body into `out`
// when it is a descriptor (-1: not stored). With callbacks, each stored chunk is
// announced by "Receiving data" and the progress so far. A body longer than the hook's
// bound fails before the bytes past it are written, whether or not it is stored.
void ReceiveAnswer(GetPostInfo& info, int out, bool callbacks, size_t chunkSize) {
  ResponseHeaderParser parser(ResponseHeaderParser::Numbers::signedDecimal);
  bool dropLeadingLF = false;
  int64_t remaining = 0;
  uint64_t bound = cHttpDefaultBodyCap;
  uint64_t taken = 0;  // body bytes so far
  // On the heap: a worker's stack is the system's default, and the block is large.
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[chunkSize]);
  if (chunk == nullptr) {
    info.result = cHttpReceiveFailed;
    return;
  }
  for (;;) {
    long got = ReceiveSome(info.socket.Get(), chunk.get(), chunkSize);
    if (got < 0) {
      info.result = cHttpReceiveFailed;
      return;
    }
    // The caller's shutdown also ends the receive with 0: then the answer was cut, not
    // ended by the peer, however complete it looks.
    if (got == 0 && Stopped(info)) {
      info.result = cHttpReceiveFailed;
      return;
    }
    info.moved += static_cast<uint64_t>(got);
    if (got == 0) {
      // A close before the announced length arrived is a cut-short answer, not an end.
      if (parser.Complete() && parser.LengthSeen() && remaining > 0) info.result = cHttpReceiveFailed;
      return;
    }
    const char* bytes = chunk.get();
    size_t count = static_cast<size_t>(got);
    if (!parser.Complete()) {
      size_t used = parser.Feed(bytes, count);
      if (parser.Failed()) {
        info.result = cHttpReceiveFailed;
        return;
      }
      bytes += used;
      count -= used;
      if (!parser.Complete()) continue;
      info.status = parser.Status();
      info.serverChallenge = parser.ServerChallenge();
      info.proxyChallenge = parser.ProxyChallenge();
      info.hook->rawResponseHeader = parser.RawText().c_str();
      info.hook->ProcessResponseHeader(parser.Text().c_str());
      info.hook->rawResponseHeader = nullptr;
      parser.DropText();
      dropLeadingLF = parser.EndedWithCR();
      remaining = parser.ContentLength();
      bound = BodyBound(*info.hook);
      if (parser.LengthSeen() && remaining > 0 && static_cast<uint64_t>(remaining) > bound) {
        info.result = cHttpReceiveFailed;
        return;
      }
    }
    SkipBlankLineLF(dropLeadingLF, bytes, count);
    if (count > 0) {
      if (out != -1) {
        if (callbacks) {
          if (!Message(info, "Receiving data")) return;
          int64_t done = parser.LengthSeen() ? parser.ContentLength() - remaining : 0;
          if (!Progress(info, static_cast<unsigned long>(done < 0 ? 0 : done))) return;
        }
      }
      if (count > bound - taken) {
        info.result = cHttpReceiveFailed;
        return;
      }
      taken += count;
      if (out != -1 && !WriteAll(out, bytes, count)) {
        info.result = cHttpOutputFileFailed;
        return;
      }
      remaining -= static_cast<int64_t>(count);
    }
    if (parser.LengthSeen() && remaining <= 0) return;
  }
}

// The answer's body goes to a staged file beside the output file, which replaces the
// output only once the whole answer has come: a cut, failed or cancelled transfer
// leaves the old file as it was. Null when the file cannot be staged.
std::unique_ptr<StagedFile> StageOutput(const std::string& name,
                                        StagedFile::FolderSync sync = StagedFile::FolderSync::AtCommit,
                                        StagedFile::FileSync fileSync = StagedFile::FileSync::AtCommit) {
  try {
    return std::make_unique<StagedFile>(FileLocation(name.c_str()), sync, fileSync);
  } catch (const FileIOError&) {
  } catch (const BadFileNameError&) {
  }
  return nullptr;
}

int StagedDescriptor(const std::unique_ptr<StagedFile>& staged) {
  return staged != nullptr ? staged->Path().Descriptor() : -1;
}

// Puts a wholly received answer in place of the output file, unless the caller stopped
// the exchange first.
void CommitOutput(GetPostInfo& info, const std::unique_ptr<StagedFile>& staged) {
  if (info.result != cHttpCompleted) return;
  int open = cEndingOpen;
  if (!info.ending.compare_exchange_strong(open, cEndingCommitting)) {
    info.result = cHttpReceiveFailed;
    return;
  }
  if (staged == nullptr) return;
  try {
    staged->Commit();
  } catch (const FileIOError&) {
    info.result = cHttpOutputFileFailed;
  }
}

void GetWorker(GetPostInfo& info) {
  if ((info.proxyHost.empty() ? info.url.host : info.proxyHost).empty()) return;
  if (!ResolveAndConnect(info)) return;
  if (!SendRequest(info, "GET", nullptr)) return;
  std::unique_ptr<StagedFile> out;
  if (!info.outputFile.empty()) {
    out = StageOutput(
        info.outputFile,
        info.hook->outputFolderSyncedByCaller ? StagedFile::FolderSync::ByCaller : StagedFile::FolderSync::AtCommit,
        info.hook->outputSyncedByCaller ? StagedFile::FileSync::ByCaller : StagedFile::FileSync::AtCommit);
    if (out == nullptr) {
      info.result = cHttpOutputFileFailed;
      return;
    }
  }
  ReceiveAnswer(info, StagedDescriptor(out), true, cHttpReceiveBlockSize);
  CommitOutput(info, out);
}

void PostWorker(GetPostInfo& info) {
  struct stat status {};
  if (stat(info.postFile.c_str(), &status) != 0) return;
  UniqueFd body(RETRY_open(info.postFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!body) return;
  if ((info.proxyHost.empty() ? info.url.host : info.proxyHost).empty()) return;
  const uint64_t size = static_cast<uint64_t>(status.st_size);

  if (!ResolveAndConnect(info)) return;
  if (!SendRequest(info, "POST", std::to_string(size).c_str())) return;

  // Exactly the announced length goes out: a file that grew would run into the next
  // request on the connection, one that shrank would leave the server waiting.
  char piece[cHttpChunkSize];
  uint64_t sent = 0;
  while (sent < size) {
    size_t want = size - sent < sizeof piece ? static_cast<size_t>(size - sent) : sizeof piece;
    ssize_t got;
    do {
      got = read(body.Get(), piece, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      info.result = cHttpSendFailed;
      return;
    }
    sent += static_cast<uint64_t>(got);
    if (!Message(info, "Sending data")) return;
    if (!Progress(info, static_cast<unsigned long>(sent))) return;
    if (!SendWhole(info.socket.Get(), piece, static_cast<size_t>(got))) {
      info.result = cHttpSendFailed;
      return;
    }
    info.moved += static_cast<uint64_t>(got);
  }
  if (!Message(info, "Waiting for response")) return;

  std::unique_ptr<StagedFile> answer;
  if (!info.outputFile.empty()) answer = StageOutput(info.outputFile);  // not staged: read, not stored
  ReceiveAnswer(info, StagedDescriptor(answer), false, cHttpAnswerChunk);
  CommitOutput(info, answer);
}

void WorkerEntry(void* opaque) {
  std::unique_ptr<SharedInfo> held(static_cast<SharedInfo*>(opaque));
  GetPostInfo& info = **held;
  try {
    if (info.post)
      PostWorker(info);
    else
      GetWorker(info);
  } catch (...) {
    info.failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(info.signalMutex);
    info.workerEnded = true;
  }
  info.signal.notify_all();
}

bool WorkerEnded(GetPostInfo& info) {
  std::lock_guard<std::mutex> lock(info.signalMutex);
  return info.workerEnded;
}

// One poll interval, or less when the worker ends (or, with `lookup`, finishes its
// lookup) meanwhile.
void AwaitWorker(GetPostInfo& info, bool lookup) {
  std::unique_lock<std::mutex> lock(info.signalMutex);
  info.signal.wait_for(lock, std::chrono::milliseconds(cCancelPollMs),
                       [&] { return info.workerEnded || (lookup && info.lookupDone); });
}

bool AskCancel(HttpCancel cancel) { return cancel != nullptr && cancel(); }

// The grace of the time limit: cTransferGraceVariable's seconds when it holds a number
// from 1 to cHttpGraceSeconds, else cHttpGraceSeconds.
unsigned TransferGraceSeconds() {
  const char* text = std::getenv(cTransferGraceVariable);
  if (text == nullptr || *text == 0) return cHttpGraceSeconds;
  unsigned seconds = 0;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return cHttpGraceSeconds;
    seconds = seconds * 10 + static_cast<unsigned>(*text - '0');
    if (seconds > cHttpGraceSeconds) return cHttpGraceSeconds;
  }
  return seconds >= 1 ? seconds : cHttpGraceSeconds;
}

// How long an exchange that has moved `moved` bytes may have lasted, in milliseconds.
uint64_t AllowedMilliseconds(uint64_t moved, unsigned graceSeconds) {
  constexpr uint64_t ceiling = uint64_t{cHttpCeilingSeconds} * 1000;
  // Checked first, so the product below cannot overflow.
  if (moved / cHttpFloorBytesPerSecond >= cHttpCeilingSeconds) return ceiling;
  uint64_t allowed = uint64_t{graceSeconds} * 1000 + moved * 1000 / cHttpFloorBytesPerSecond;
  return allowed < ceiling ? allowed : ceiling;
}

// Claims the end of the exchange for the caller and wakes the worker from its blocking
// call; the descriptor stays open until it is done. False when the worker has already
// claimed it to commit its whole answer.
bool StopExchange(GetPostInfo& info, int fd) {
  int open = cEndingOpen;
  if (!info.ending.compare_exchange_strong(open, cEndingStopped)) return false;
  shutdown(fd, SHUT_RDWR);
  return true;
}

bool IsTransferFailure(int code) {
  return code == cHttpOutputFileFailed || code == cHttpLookupFailed || code == cHttpConnectFailed ||
         code == cHttpSendFailed || code == cHttpReceiveFailed;
}

// The calling side of one exchange.
int RunExchange(const SharedInfo& info, HttpMessage message, HttpCancel cancel, int* httpStatus) {
  const unsigned graceSeconds = TransferGraceSeconds();
  if (message != nullptr && !message("Looking up server")) return cHttpCancelled;
  UniqueFd connection = MakeHttpSocket(cHttpWorkerTimeout);
  if (!connection) return AskCancel(cancel) ? cHttpCancelled : cHttpSocketFailed;
  const int fd = connection.Get();
  info->socket = std::move(connection);

  auto handed = std::make_unique<SharedInfo>(info);
  PortableThread* worker = PortableThread::CreatePortableThread(WorkerEntry, handed.get());
  if (worker == nullptr) return cHttpThreadFailed;
  handed.release();

  // No cancel is asked before the start: the worker only checks its target first.
  {
    std::unique_lock<std::mutex> lock(info->signalMutex);
    info->signal.wait(lock, [&] { return info->started || info->workerEnded; });
  }
  if (!info->started) {
    worker->Abandon();
    return cHttpThreadFailed;
  }

  // A lookup cannot be woken: on a cancel the caller leaves the worker to finish it and
  // end by itself.
  while (!info->lookupDone && !worker->Completed() && !WorkerEnded(*info)) {
    bool stop;
    try {
      stop = AskCancel(cancel);
    } catch (...) {
      Raise(*info, info->abort);
      worker->Abandon();
      throw;
    }
    if (stop) {
      Raise(*info, info->abort);
      worker->Abandon();
      return cHttpCancelled;
    }
    AwaitWorker(*info, true);
  }

  Raise(*info, info->go);
  const auto goTime = std::chrono::steady_clock::now();
  bool stopping = false, cancelled = false, timedOut = false;
  std::exception_ptr callerFailure;
  // The worker's record is complete once it has ended, whether or not its thread has
  // returned yet.
  while (!worker->Completed() && !WorkerEnded(*info)) {
    if (!stopping) {
      bool cancelNow = false;
      try {
        cancelNow = AskCancel(cancel);
      } catch (...) {
        callerFailure = std::current_exception();
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - goTime);
      bool late = static_cast<uint64_t>(elapsed.count()) > AllowedMilliseconds(info->moved, graceSeconds);
      stopping = cancelNow || callerFailure != nullptr || late;
      if (stopping && StopExchange(*info, fd)) {
        cancelled = cancelNow;
        timedOut = !cancelNow && callerFailure == nullptr;
      }
    }
    AwaitWorker(*info, false);
  }
  worker->Abandon();
  if (callerFailure != nullptr) std::rethrow_exception(callerFailure);
  if (info->failure != nullptr) std::rethrow_exception(info->failure);
  if (httpStatus != nullptr) *httpStatus = info->status;
  if (cancelled) return cHttpCancelled;
  const int result = timedOut ? cHttpReceiveFailed : info->result;
  if (IsTransferFailure(result) && AskCancel(cancel)) return cHttpCancelled;
  return result;
}

struct Exchange {
  const char* url;
  AuthenticationHandler& auth;
  bool post;
  const char* postFile;
  const char* outputFile;
  HeaderHandler& hook;
  int* httpStatus;
  HttpProgress progress;
  HttpMessage message;
  HttpCancel cancel;
};

SharedInfo MakeInfo(const Exchange& exchange, const HttpURLParts& url, const char* authorization,
                    const char* proxyAuthorization) {
  auto info = std::make_shared<GetPostInfo>();
  info->url = url;
  info->post = exchange.post;
  if (exchange.postFile != nullptr) info->postFile = exchange.postFile;
  if (exchange.outputFile != nullptr) info->outputFile = exchange.outputFile;
  info->hook = &exchange.hook;
  info->progress = exchange.progress;
  info->message = exchange.message;
  info->authorization = authorization;
  info->proxyAuthorization = proxyAuthorization;
  if (exchange.auth.proxyHost != nullptr) info->proxyHost = exchange.auth.proxyHost;
  info->proxyPort = exchange.auth.proxyPort;
  return info;
}

// The authentication loop around one exchange after another.
int AuthenticationLoop(const Exchange& exchange) {
  HttpURLParts url;
  HttpURLCheck check;
  try {
    check = SplitHttpURL(exchange.url, DefaultHttpPort(), url);
  } catch (const std::bad_alloc&) {
    return cHttpCopyFailed;
  }
  if (check == HttpURLCheck::notHttp) return cHttpNotHttpURL;
  if (check != HttpURLCheck::ok) return cHttpBadURL;

  char authorization[cAuthorizationTextSize] = {}, proxyAuthorization[cAuthorizationTextSize] = {};
  char serverRealm[cAuthorizationTextSize] = {}, proxyRealm[cAuthorizationTextSize] = {};
  bool serverFirst = true, proxyFirst = true;
  for (;;) {
    SharedInfo info;
    try {
      info = MakeInfo(exchange, url, authorization, proxyAuthorization);
    } catch (const std::bad_alloc&) {
      return cHttpCopyFailed;
    }
    int code = RunExchange(info, exchange.message, exchange.cancel, exchange.httpStatus);
    if (code != cHttpCompleted) return code;
    bool answered;
    if (info->status == 401) {
      answered = exchange.auth.GetAuthorization(info->serverChallenge.c_str(), url.host.c_str(), url.path.c_str(),
                                                authorization, sizeof authorization, serverRealm, sizeof serverRealm,
                                                serverFirst, 401);
      serverFirst = false;
    } else if (info->status == 407) {
      answered = exchange.auth.GetAuthorization(info->proxyChallenge.c_str(), exchange.auth.proxyHost, url.path.c_str(),
                                                proxyAuthorization, sizeof proxyAuthorization, proxyRealm,
                                                sizeof proxyRealm, proxyFirst, 407);
      proxyFirst = false;
    } else {
      return cHttpCompleted;
    }
    if (!answered) return cHttpAuthenticationFailed;
  }
}

int ExchangeWithAuthentication(const Exchange& exchange) {
  if (exchange.url == nullptr || *exchange.url == 0) return cHttpBadURL;
  if (StartSockets() != 1) return cHttpSocketStartFailed;
  int code = AuthenticationLoop(exchange);
  EndSockets();
  return code;
}

void CopyValue(const Stringy& value, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  size_t length = value.GetLength();
  if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
  std::memcpy(out, value.GetText(), length);
  out[length] = 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int GetHttpWithProgress(const char* url, AuthenticationHandler& auth, const char* outFile, HeaderHandler& hook,
                        int* httpStatus, HttpProgress progress, HttpMessage message, HttpCancel cancel) {
  return ExchangeWithAuthentication({url, auth, false, nullptr, outFile, hook, httpStatus, progress, message, cancel});
}

int PostHttpWithProgress(const char* url, AuthenticationHandler& auth, const char* postFile, const char* answerFile,
                         HeaderHandler& hook, int* httpStatus, HttpProgress progress, HttpMessage message,
                         HttpCancel cancel) {
  return ExchangeWithAuthentication(
      {url, auth, true, postFile, answerFile, hook, httpStatus, progress, message, cancel});
}

int GetHttpWithHeaders(const char* url, const char* outFile, const char* headerName, char* valueOut, int valueSize,
                       int* httpStatus, const char* requestHeaders, HttpCancel cancel) {
  AuthenticationHandler auth;
  ReplaceRequestHeaderHandler hook(headerName, requestHeaders);
  int code = GetHttpWithProgress(url, auth, outFile, hook, httpStatus, nullptr, nullptr, cancel);
  CopyValue(hook.capturedValue, valueOut, valueSize);
  return code;
}

int PostHttpWithHeaders(const char* url, const char* postFile, const char* answerFile, const char* headerName,
                        char* valueOut, int valueSize, int* httpStatus, const char* requestHeaders, HttpCancel cancel) {
  AuthenticationHandler auth;
  ReplaceRequestHeaderHandler hook(headerName, requestHeaders);
  int code = PostHttpWithProgress(url, auth, postFile, answerFile, hook, httpStatus, nullptr, nullptr, cancel);
  CopyValue(hook.capturedValue, valueOut, valueSize);
  return code;
}

int GetHttp(const char* url, const char* outFile, const char* headerName, char* valueOut, int valueSize,
            int* httpStatus, HttpCancel cancel) {
  return GetHttpWithHeaders(url, outFile, headerName, valueOut, valueSize, httpStatus, nullptr, cancel);
}

int PostHttp(const char* url, const char* postFile, const char* answerFile, const char* headerName, char* valueOut,
             int valueSize, int* httpStatus, HttpCancel cancel) {
  return PostHttpWithHeaders(url, postFile, answerFile, headerName, valueOut, valueSize, httpStatus, nullptr, cancel);
}

int StartSockets() { return 1; }

void EndSockets() {}

ReplaceRequestHeaderHandler::ReplaceRequestHeaderHandler(const char* headerName, const char* requestHeaders)
    : HeaderHandler(Stringy("Vantir GetPostHTTP")),
      responseHeaderName(headerName != nullptr ? headerName : ""),
      requestHeaderText(requestHeaders != nullptr ? requestHeaders : "") {}

void ReplaceRequestHeaderHandler::ProcessResponseHeader(const char* header) {
  HeaderHandler::ProcessResponseHeader(header);
  if (header == nullptr || responseHeaderName.GetLength() == 0) return;
  const char* name = responseHeaderName.GetText();
  size_t nameLength = responseHeaderName.GetLength();
  for (const char* at = std::strstr(header, name); at != nullptr; at = std::strstr(at + 1, name)) {
    if (at != header && at[-1] != '\r' && at[-1] != '\n') continue;
    const char* value = at + nameLength;
    while (IsBlank(*value)) ++value;
    size_t length = std::strcspn(value, "\r\n");
    capturedValue = Stringy(value, static_cast<unsigned long>(length));
    return;
  }
}

void ReplaceRequestHeaderHandler::ProcessRequestHeader(Stringy& request) {
  if (requestHeaderText.GetLength() == 0) {
    request += "User-Agent: Vantir GetPostHTTP\r\n";
    return;
  }
  request += requestHeaderText;
}
