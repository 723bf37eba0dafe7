// The device's host addresses, host name and reported version; see network_state.h.
// Interfaces are read with getifaddrs at every call: a network that comes up while the reader
// runs is seen at the next question.
#include "platform/network_state.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/device.h"
#include "platform/utf.h"

namespace platform {

// Walks the getifaddrs list once, keeping IPv4 entries of interfaces flagged up; a number already
// taken from an earlier entry is skipped, so first-seen order holds. On a listing failure the
// vector stays empty.
DeviceError GetHostAddressNumbers(std::vector<uint32_t>& addresses) {
  addresses.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return DeviceErrorFromErrno(errno);
  // Handing the list to unique_ptr with freeifaddrs releases it on every return path.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Some entries carry no address at all, so the null test must come before the family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    uint32_t number = ntohl(in->sin_addr.s_addr);
    if (std::find(addresses.begin(), addresses.end(), number) == addresses.end()) addresses.push_back(number);
  }
  return kErrorSuccess;
}

DeviceError GetHostAddresses(std::vector<std::string>& addresses) {
  addresses.clear();
  std::vector<uint32_t> numbers;
  if (DeviceError err = GetHostAddressNumbers(numbers)) return err;
  for (uint32_t number : numbers) {
    in_addr in{};
    in.s_addr = htonl(number);
    char text[INET_ADDRSTRLEN] = {};
    // An address inet_ntop cannot render is left out instead of failing the call.
    if (::inet_ntop(AF_INET, &in, text, sizeof text)) addresses.emplace_back(text);
  }
  return kErrorSuccess;
}

DeviceError GetHostName(std::u16string& name) {
  name.clear();
  char buf[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its zeroed last byte, so even a cut-off name ends
  // in a terminator.
  if (::gethostname(buf, sizeof buf - 1) != 0) return DeviceErrorFromErrno(errno);
  name = FromUtf8(buf);
  return kErrorSuccess;
}

OsVersion DeviceOsVersion() {
  return OsVersion{Device().osVersionMajor, Device().osVersionMinor};
}

uint32_t DeviceOsVersionWord() {
  OsVersion v = DeviceOsVersion();
  // Version 5.2 gives 5 * 256 + 2 = 1282 (0x0502).
  return v.major * 256 + v.minor;
}

}  // namespace platform
