// Channels bound to an online reading service (a sync id other than 0): the address their items
// are fetched from, and, for NewsGator, the read states that go back to the service. The
// services' endpoints are the settings BloglinesAddress and NewsGatorAddress (empty: not
// configured, and then nothing is ever sent). InitRetrieval plugs the two work functions into
// RetrievalWork; the interface asks hasUnsyncedReadChanges when the user leaves a channel.
#pragma once

#include <cstdint>
#include <string>

namespace nubrel {

struct ChannelNode;

inline constexpr uint32_t kServiceBloglines = 0;
inline constexpr uint32_t kServiceNewsGator = 1;

// The location name the program gives itself at NewsGator.
inline constexpr char16_t kNewsGatorLocation[] = u"Nubrel";

// Where a service channel's items come from: Bloglines "<endpoint>/getitems?s=<id>&n=<0|1>",
// with "&d=<seconds since 1970, 14 days ago>" when forced; NewsGator
// "<endpoint>/ngws/svc/Feed.aspx/<id>?locationName=Nubrel&unread=False". Empty for a channel
// that is no service subscription, another service, or a service whose endpoint is not set.
// Caller holds the channel's lock.
std::u16string serviceItemsUrl(ChannelNode* channel, bool forced);

// Whether a NewsGator channel has items whose read state the service does not know yet: read
// here and not read there, or the other way round. Only the first item of each post id counts
// (the service keeps one state per post); items without a post id cannot be told to it.
bool hasUnsyncedReadChanges(ChannelNode* channel);

// Sends the read changes of a NewsGator channel (see hasUnsyncedReadChanges) in one POST to
// "<endpoint>/ngws/svc/PostItem.aspx", body "loc=Nubrel&r=<post id>&u=<post id>..." in list
// order, and nothing when there is nothing to tell. Called with the channel's lock held once;
// the lock is let go during the transfer. The items' service-read values change only once the
// service has taken the changes (a 200 whose body, if any, is a feed): a failed upload loses
// nothing and the same changes go again next time. The answer's items then give their post's
// service-read value and read state. Returns false when the channel was deleted (or its lock
// stayed busy) meanwhile: the lock is then not held and the node must not be touched.
[[nodiscard]] bool uploadReadChanges(ChannelNode* channel);

// Plugs serviceItemsUrl and uploadReadChanges into RetrievalWork where nothing else was set.
void InstallServiceSync();

}  // namespace nubrel
