// loadUrl: one transfer over platform::HttpTransfer with the program's header block, the body
// into memory (capped, gzip decoded here) or into a file (size limit), the mapping of every
// outcome to a result code and the trace lines of each step. Also connectNetwork and
// releaseNetwork. It keeps no shared state other than the connection lock.
#include "retrieval/http_transfer.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string_view>

#include "core/settings.h"
#include "core/trace_log.h"
#include "platform/http_client.h"
#include "platform/utf.h"
#include "retrieval/gzip.h"
#include "retrieval/request_headers.h"
#include "retrieval/url_text.h"
#include "shared/text.h"

namespace nubrel {

namespace {

constexpr uint32_t kManagerReadyWaitMs = 3000;
constexpr uint32_t kEstablishTimeoutMs = 60000;
constexpr int64_t kBytesPerMegabyte = 1048576;
// DEFLATE turns one byte into at most 1032 (a 258-byte match coded in two one-bit codes): a
// gzip body cannot decode to more than this many times its own size.
constexpr uint64_t kMaxGzipExpansion = 1032;

std::mutex& LimitsLock() {
  static std::mutex lock;
  return lock;
}

std::optional<TransferLimits>& LimitsForTesting() {
  static std::optional<TransferLimits> limits;  // guarded by LimitsLock
  return limits;
}

TransferLimits CurrentLimits() {
  std::lock_guard<std::mutex> hold(LimitsLock());
  return LimitsForTesting().value_or(kTransferLimits);
}

// Guards connectNetwork / releaseNetwork only; never held across a transfer.
std::mutex& NetworkLock() {
  static std::mutex lock;
  return lock;
}

// Header values arrive as bytes; one character per byte gives back exactly those bytes when
// the validator is sent again (headerBytes does the reverse).
std::u16string BytesAsText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) text.push_back(static_cast<char16_t>(c));
  return text;
}

int32_t PercentOf(uint64_t done, int64_t expected) {
  if (expected <= 0) return 50;
  const uint64_t total = static_cast<uint64_t>(expected);
  if (total >= 16384) return static_cast<int32_t>(((done >> 8) * 100) / (total >> 8));
  return static_cast<int32_t>((done * 100) / total);
}

// What the callbacks of one transfer share.
struct TransferState {
  std::string* body = nullptr;
  platform::FileHandle* file = nullptr;
  int32_t sizeLimitMB = 0;
  const TransferProgress* progress = nullptr;
  platform::HttpResponse response;
  bool answered = false;
  int32_t result = kUrlSuccess;  // set by a callback that ended the transfer itself
  uint64_t received = 0;
  int32_t lastPercent = -1;
};

platform::HttpNext OnResponse(TransferState& state, const platform::HttpResponse& response) {
  using platform::HttpNext;
  state.response = response;
  state.answered = true;
  TraceNumber("HTTP code : ", response.status);
  TraceText("HTTP status : ", FormatDecimal(response.status));
  const int32_t status = urlResultOfStatus(static_cast<int32_t>(response.status));
  if (status != kUrlSuccess) return HttpNext::kStop;  // no body wanted for any other answer
  const int64_t length = response.contentLength;
  if (state.body != nullptr) {
    if (length > static_cast<int64_t>(kMaxMemoryBodyBytes)) {
      state.result = kUrlNoBuffer;
      return HttpNext::kStop;
    }
    if (length > 0) {
      try {
        state.body->reserve(static_cast<size_t>(length));
      } catch (const std::bad_alloc&) {
        state.result = kUrlNoBuffer;
        return HttpNext::kStop;
      }
    }
    return HttpNext::kContinue;
  }
  if (length >= 0 && state.sizeLimitMB > 0 &&
      length > static_cast<int64_t>(state.sizeLimitMB) * kBytesPerMegabyte) {
    state.result = kUrlTooLarge;
    return HttpNext::kStop;
  }
  // A body that cannot fit shows before the transfer rather than halfway; the space itself is
  // never reserved, since an announced length is only the server's word (a failed transfer
  // would leave a file of that size behind, however little arrived).
  uint64_t bytesFree = 0;
  if (length > 0 && platform::GetFreeSpace(*state.file, bytesFree) == 0 &&
      static_cast<uint64_t>(length) > bytesFree) {
    state.result = static_cast<int32_t>(platform::kErrorDiskFull);
    return HttpNext::kStop;
  }
  const platform::DeviceError error =
      platform::SeekFile(*state.file, 0, platform::SeekOrigin::kBegin);
  if (error != 0) {
    state.result = static_cast<int32_t>(error);
    return HttpNext::kStop;
  }
  return HttpNext::kContinue;
}

platform::HttpNext OnData(TransferState& state, const char* data, size_t size) {
  using platform::HttpNext;
  const int64_t expected = state.response.contentLength;
  if (expected >= 0 && state.received + size > static_cast<uint64_t>(expected)) {
    size = static_cast<size_t>(static_cast<uint64_t>(expected) - state.received);
  }
  if (state.body != nullptr) {
    if (state.body->size() + size > kMaxMemoryBodyBytes) {
      state.result = kUrlNoMemoryToGrow;
      return HttpNext::kStop;
    }
    try {
      state.body->append(data, size);
    } catch (const std::bad_alloc&) {
      state.result = kUrlNoMemoryToGrow;
      return HttpNext::kStop;
    }
  } else if (size > 0) {
    // The limit holds for what arrives as well as for what was announced: a body without a
    // length (or with a false one) stops at it.
    if (state.sizeLimitMB > 0 &&
        state.received + size > static_cast<uint64_t>(state.sizeLimitMB) * kBytesPerMegabyte) {
      state.result = kUrlTooLarge;
      return HttpNext::kStop;
    }
    const platform::DeviceError error = platform::WriteFile(*state.file, data, size);
    if (error != 0) {
      state.result = static_cast<int32_t>(error);
      return HttpNext::kStop;
    }
  }
  state.received += size;
  if (state.progress != nullptr && *state.progress) {
    const int32_t percent = PercentOf(state.received, expected);
    // File transfers report only changes; memory transfers every piece.
    if (state.body != nullptr || percent != state.lastPercent) {
      state.lastPercent = percent;
      if (!(*state.progress)(percent)) {
        state.result = kUrlAborted;
        return HttpNext::kStop;
      }
    }
  }
  return HttpNext::kContinue;
}

// Decodes a gzip body. Its declared size (ISIZE, the last four bytes) is only a claim until the
// data has been checked against it: a body cut short (no Content-Length, the server hung up)
// ends in bytes of its data, which read as any size. A claim within the memory cap sizes the
// buffer at once (the usual case: one pass); a claim beyond it is either a body really too
// large (kUrlNoMemoryToGrow, as for a body received as it is) or a broken one (kUrlBadGzip),
// and only decoding can tell: into a buffer grown as the data needs, up to the cap.
int32_t Gunzip(std::string& body) {
  const auto* source = reinterpret_cast<const uint8_t*>(body.data());
  const uint64_t sourceSize = body.size();
  size_t declared = 0;
  if (gzipDecode(nullptr, declared, source, body.size()) != 0) return kUrlBadGzip;
  if (declared > kMaxGzipExpansion * sourceSize) return kUrlBadGzip;  // no data decodes to that
  const bool trusted = declared <= kMaxMemoryBodyBytes;
  size_t room = declared;
  if (!trusted) {
    room = static_cast<size_t>(std::clamp<uint64_t>(sourceSize * 8, 65536, kMaxMemoryBodyBytes));
  }
  for (;;) {
    std::string decoded;
    try {
      decoded.resize(room);
    } catch (const std::bad_alloc&) {
      return kUrlNoMemoryToGrow;
    }
    size_t produced = 0;
    const int result = gzipDecodeInto(reinterpret_cast<uint8_t*>(decoded.data()), room, produced,
                                      source, body.size());
    if (result == 0) {
      decoded.resize(produced);
      body.swap(decoded);
      return kUrlSuccess;
    }
    // Data beyond a trusted claim means the trailer does not describe it.
    if (result != kGzipNoRoom || trusted) return kUrlBadGzip;
    if (room == kMaxMemoryBodyBytes) return kUrlNoMemoryToGrow;
    room = std::min(room * 4, kMaxMemoryBodyBytes);
  }
}

// Cuts a file that a failed transfer made longer back to its length on entry.
void CutBack(platform::FileHandle& file, uint64_t entrySize) {
  uint64_t size = 0;
  if (platform::GetFileSize(file, size) != 0 || size <= entrySize) return;
  const auto at = static_cast<int64_t>(entrySize);
  // Best effort: the transfer's own failure is what the caller reports.
  if (platform::SeekFile(file, at, platform::SeekOrigin::kBegin) == 0) {
    (void)platform::SetEndOfFile(file);
  }
}

// Decodes a memory body by its Content-Encoding; returns 0 or the result code.
int32_t Decompress(std::string& body, std::string_view encoding) {
  if (body.empty()) return kUrlSuccess;
  if (EqualsNoCase(BytesAsText(encoding), u"gzip")) {
    TraceNumber("decompress source : ", static_cast<int64_t>(body.size()));
    const int32_t result = Gunzip(body);
    if (result != kUrlSuccess) return result;
    TraceNumber("decompress dest   : ", static_cast<int64_t>(body.size()));
  } else if (EqualsNoCase(BytesAsText(encoding), u"compress")) {
    body.clear();  // never decoded: the program has no LZW decoder
  }
  return kUrlSuccess;
}

}  // namespace

void SetTransferLimitsForTesting(std::optional<TransferLimits> limits) {
  std::lock_guard<std::mutex> hold(LimitsLock());
  LimitsForTesting() = limits;
}

// ---- Connection ----

platform::NetworkConnection connectNetwork() {
  std::lock_guard<std::mutex> hold(NetworkLock());
  const platform::DeviceError wait = platform::WaitConnectionManagerReady(kManagerReadyWaitMs);
  if (wait != 0) {
    TraceNumber("InitURL : wait failed : ", wait);
    return {};
  }
  platform::DeviceError error = 0;
  platform::NetworkConnection connection = platform::EstablishConnection(kEstablishTimeoutMs, &error);
  if (!connection.IsOpen()) {
    // The device's HRESULT for a Win32 error: FACILITY_WIN32 in the high word.
    const int64_t hresult =
        error == 0 ? -1 : static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
    TraceNumber("InitURL : Establish failed : HRESULT = ", hresult);
    TraceNumber("InitURL : Establish failed : error = ", error == 0 ? -1 : static_cast<int64_t>(error));
  }
  return connection;
}

void releaseNetwork(platform::NetworkConnection& connection) {
  std::lock_guard<std::mutex> hold(NetworkLock());
  platform::ReleaseConnection(connection);
}

// ---- Transfer ----

int32_t loadUrl(const UrlRequest& request, std::string* bodyOut, platform::FileHandle* file,
                OptionalText* lastModified, OptionalText* etag, int32_t* codePageOut,
                uint64_t* bytesOut, int32_t sizeLimitMB, const TransferProgress& progress) {
  if ((bodyOut == nullptr) == (file == nullptr)) return platform::kErrorInvalidParameter;
  if (bodyOut != nullptr) bodyOut->clear();
  if (!request.url || request.url->empty()) {
    TraceText("URL is ", request.url ? u"empty" : u"NULL");
    return kUrlNoAddress;
  }
  TraceText("URL : ", *request.url);

  TransferState state;
  state.body = bodyOut;
  state.file = file;
  state.sizeLimitMB = sizeLimitMB;
  state.progress = &progress;
  std::optional<uint64_t> fileSizeOnEntry;
  if (file != nullptr) {
    uint64_t size = 0;
    if (platform::GetFileSize(*file, size) == 0) fileSizeOnEntry = size;
  }

  int32_t result = kUrlSuccess;
  platform::DeviceError transferError = 0;
  const std::optional<UrlTarget> target = applyUrlCredentials(request);
  if (!target) {
    result = platform::kErrorInternetInvalidUrl;
  } else {
    platform::HttpRequest http;
    http.method = request.method == kMethodPost ? platform::HttpMethod::kPost : platform::HttpMethod::kGet;
    http.url = platform::ToUtf8(target->address);
    if (request.postBody) http.postBody = *request.postBody;
    http.userAgent = platform::ToUtf8(UserAgent());
    http.proxy = platform::ToUtf8(ProxyAddress());
    http.proxyUser = platform::ToUtf8(ProxyUser());
    http.proxyPassword = platform::ToUtf8(ProxyPassword());
    const TransferLimits limits = CurrentLimits();
    http.lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond;
    http.lowSpeedTime = limits.lowSpeedSpan;
    http.deadline = bodyOut != nullptr ? limits.memoryDeadline : limits.fileDeadline;
    const OptionalText none;
    http.headerBlock = buildRequestHeaders(request.method, lastModified ? *lastModified : none,
                                           etag ? *etag : none, target->user, target->password,
                                           bodyOut != nullptr);
    platform::HttpCallbacks callbacks;
    callbacks.onResponse = [&state](const platform::HttpResponse& response) {
      return OnResponse(state, response);
    };
    callbacks.onData = [&state](const char* data, size_t size) { return OnData(state, data, size); };
    callbacks.shouldAbort = [] { return IsTransferAbortRaised(); };
    transferError = platform::HttpTransfer(http, callbacks);

    if (state.result != kUrlSuccess) {
      result = state.result;
    } else if (transferError == platform::kErrorOperationAborted) {
      result = kUrlAborted;
    } else if (transferError != 0) {
      result = static_cast<int32_t>(transferError);
    } else if (!state.answered) {
      result = platform::kErrorInternetInvalidServerResponse;
    } else {
      result = urlResultOfStatus(static_cast<int32_t>(state.response.status));
    }
    if (result == kUrlSuccess && bodyOut != nullptr) {
      result = Decompress(*bodyOut, state.response.contentEncoding);
    }
  }
  // A Stop that came while the last bytes arrived still counts as a Stop.
  if (IsTransferAbortRaised()) result = kUrlAborted;
  if (file != nullptr) {
    if (result == kUrlSuccess) {
      // The body ends the file: nothing of an older, longer content stays after it.
      const platform::DeviceError error = platform::SetEndOfFile(*file);
      if (error != 0) result = static_cast<int32_t>(error);
    }
    if (result != kUrlSuccess && fileSizeOnEntry) CutBack(*file, *fileSizeOnEntry);
  }

  if (result == kUrlSuccess) {
    const uint64_t bytes = bodyOut != nullptr ? bodyOut->size() : state.received;
    TraceNumber("retrieved bytes : ", static_cast<int64_t>(bytes));
    if (bytesOut != nullptr) *bytesOut = bytes;
    if (codePageOut != nullptr) *codePageOut = charsetFromContentType(BytesAsText(state.response.contentType));
    if (etag != nullptr && !state.response.etag.empty()) *etag = BytesAsText(state.response.etag);
    if (lastModified != nullptr && !state.response.lastModified.empty()) {
      *lastModified = BytesAsText(state.response.lastModified);
    }
    return result;
  }
  if (bodyOut != nullptr) {
    bodyOut->clear();
    bodyOut->shrink_to_fit();
  }
  TraceNumber("LoadURL returned ", result);
  // The client keeps no server text beyond the answer's status; the error is the client's own.
  TraceNumber("InternetGetLastReponseInfo.error = ", transferError);
  TraceText("InternetGetLastResponseInfo.sz = ",
            state.answered ? FormatDecimal(state.response.status) : std::u16string());
  return result;
}

int32_t loadUrlToMemory(const UrlRequest& request, std::string& body, OptionalText* lastModified,
                        OptionalText* etag, int32_t* codePageOut, uint64_t* bytesOut,
                        const TransferProgress& progress) {
  return loadUrl(request, &body, nullptr, lastModified, etag, codePageOut, bytesOut, 0, progress);
}

int32_t loadUrlToFile(const UrlRequest& request, platform::FileHandle& file, int32_t sizeLimitMB,
                      uint64_t* bytesOut, const TransferProgress& progress) {
  return loadUrl(request, nullptr, &file, nullptr, nullptr, nullptr, bytesOut, sizeLimitMB, progress);
}

}  // namespace nubrel
