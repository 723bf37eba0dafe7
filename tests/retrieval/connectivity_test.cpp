// The network test of the About dialog and the updater: which host address lists count as a
// network beyond the device itself.
#include "retrieval/connectivity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nubrel {
namespace {

TEST(IsNetworkPresent, NeedsAnAddressOtherThanTheLoopbackAddress) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    bool present;
  };
  const Case cases[] = {
      {"no addresses at all", {}, false},
      {"loopback alone", {"127.0.0.1"}, false},
      {"loopback listed twice", {"127.0.0.1", "127.0.0.1"}, false},
      {"loopback and a LAN address", {"127.0.0.1", "192.168.1.20"}, true},
      {"a LAN address listed first", {"10.0.0.5", "127.0.0.1"}, true},
      // Only the one address counts as "itself": a resolver's other loopback aliases are not it.
      {"another loopback alias", {"127.0.1.1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasAddressBeyondLoopback(c.addresses), c.present);
  }
}

}  // namespace
}  // namespace nubrel
