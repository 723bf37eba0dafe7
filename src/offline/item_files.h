// The offline side of feeds' ItemFileHooks: what an item asks of the files stored for it (is its
// enclosure or page there, delete its files as it goes, is the channel's picture there, fetch it).
// The answers themselves are enclosure_files.h's, web_cache_files.h's, image_files.h's and
// local_files.h's; this file only plugs them into the items.
#pragma once

namespace nubrel {

// Sets feeds' ItemFileHooks to the offline files. Called once at engine start, before any worker
// runs (InitRetrieval), and by tests that give items stored files; calling it again changes
// nothing. ResetItemFileHooks (feeds/item_list.h) takes them out again.
void InstallItemFileHooks();

}  // namespace nubrel
