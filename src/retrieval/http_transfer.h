// One network transfer (loadUrl) and its two wrappers, plus bringing the device's Internet
// connection up and down around a series of transfers. The wire work is platform::HttpTransfer's;
// the header block, address credentials and the gzip decoder live in their own files here.
// Result codes and the transfer-abort signal are url_request.h's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "feeds/item_list.h"
#include "platform/connection_manager.h"
#include "platform/files.h"
#include "retrieval/url_request.h"

namespace nubrel {

// ---- Connection ----

// Waits up to 3 s for the connection manager, then asks it (60 s at most) for a connection to
// the Internet. Serialised with releaseNetwork by one process-wide lock. On failure the trace
// gets the reason and the returned connection is not open.
platform::NetworkConnection connectNetwork();
// Gives the connection back; nothing for one that is not open.
void releaseNetwork(platform::NetworkConnection& connection);

// ---- Limits ----
//
// Besides the connection's own time-outs (60 s to reach the server, 60 s without a single byte),
// two limits keep a server that sends a byte now and then from holding a worker for ever; both
// end the transfer with the time-out error, kUrlTimedOut (12002).
// - The lowest speed, for every transfer: fewer than 10 bytes a second on average over a span
//   of 60 s (headers count; a stall is seen within two spans).
// - A deadline for a whole transfer into memory (feeds, pages, service answers, whose bodies are
//   small and capped anyway). A transfer into a file (podcasts, pictures) has none: a large
//   podcast on a slow line may take an hour and still be welcome; the lowest speed guards it.

struct TransferLimits {
  uint32_t lowSpeedBytesPerSecond;
  std::chrono::milliseconds lowSpeedSpan;
  std::chrono::milliseconds memoryDeadline;  // 0: none
  std::chrono::milliseconds fileDeadline;    // 0: none
};

inline constexpr uint32_t kLowestSpeedBytesPerSecond = 10;
inline constexpr std::chrono::seconds kLowestSpeedSpan{60};
inline constexpr std::chrono::minutes kMemoryTransferDeadline{5};
inline constexpr TransferLimits kTransferLimits{kLowestSpeedBytesPerSecond, kLowestSpeedSpan,
                                                kMemoryTransferDeadline,
                                                std::chrono::milliseconds(0)};

// Tests only: the limits of the transfers that start from now on (nothing: kTransferLimits).
void SetTransferLimitsForTesting(std::optional<TransferLimits> limits);

// ---- Transfer ----

// Called after body pieces with the percentage done (50 when the length is not known); false
// ends the transfer with kUrlAborted.
using TransferProgress = std::function<bool(int32_t percent)>;

// One GET or POST. Exactly one of bodyOut (memory: gzip accepted and decoded, "compress" gives
// an empty body) and file (an open, writable handle that receives the body from its start) is
// given; both or neither gives kErrorInvalidParameter (87). A gzip body that does not decode
// (one cut short included, whatever its last bytes claim) gives kUrlBadGzip; only one that
// really decodes to more than kMaxMemoryBodyBytes gives kUrlNoMemoryToGrow.
// The address goes out %-escaped (spaces, bytes above 127; the placeholders' user and password
// as data); the request's own text is never changed, and the trace shows it as given.
// A file never holds more than the bytes that arrived: an announced length is not reserved,
// only compared with the free space (112 before reading when it cannot fit). On success the
// file ends with the body; on failure it is cut back to its length on entry (a new file is
// empty again; bytes of an older content already overwritten are not restored).
// lastModified / etag (optional, in/out): sent as conditional headers; replaced on success by
// this answer's validators, each only when the answer has one. codePageOut (optional) receives
// charsetFromContentType of the answer on success; bytesOut (optional) the body bytes (decoded
// size for memory). sizeLimitMB applies to file transfers; 0 or negative is no limit.
// Returns 0 or a result code of url_request.h; on any failure *bodyOut is left empty.
[[nodiscard]]
int32_t loadUrl(const UrlRequest& request, std::string* bodyOut, platform::FileHandle* file,
                OptionalText* lastModified, OptionalText* etag, int32_t* codePageOut,
                uint64_t* bytesOut, int32_t sizeLimitMB, const TransferProgress& progress);

// Into memory: no file, no size limit beyond kMaxMemoryBodyBytes.
[[nodiscard]]
int32_t loadUrlToMemory(const UrlRequest& request, std::string& body, OptionalText* lastModified,
                        OptionalText* etag, int32_t* codePageOut = nullptr,
                        uint64_t* bytesOut = nullptr, const TransferProgress& progress = {});

// Into a file: no validators, no code page.
[[nodiscard]]
int32_t loadUrlToFile(const UrlRequest& request, platform::FileHandle& file, int32_t sizeLimitMB,
                      uint64_t* bytesOut = nullptr, const TransferProgress& progress = {});

}  // namespace nubrel
