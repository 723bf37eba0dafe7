// The one table of the reader's preferences: every value kept in `Settings`, one row each, in the
// order the record holds them and SaveSettings writes them (keep it: the updater and the
// installer read some of these names too). Each row makes the record's field with its default,
// the getter, the setter and the registry entry; what differs from value to value is in the row.
//
// A user defines NUBREL_SETTING(kind, field, Name, initial, getter, rule), includes this file
// and gets one expansion per row; the file undefines the macro again (so there is no guard):
//   kind     Int, Uint, Flag: a DWORD (Int read as signed, -1 being a valid "never");
//            Text: REG_SZ; Folder: REG_SZ, but the setter stores even what the rule refuses (the
//            options dialog shows what was typed; only the answer says it lacks the final "\");
//            Password: REG_BINARY, TEA-enciphered; SortOrder: REG_SZ "k1,k2,k3"
//   field    the record's field and the registry value's name
//   Name     the getter Name() and the setter SetName(value, checkOnly) of settings.h
//   initial  the default: before LoadSettings, after ResetSettings, for a missing or bad value
//   getter   Plain: generated; Own: written by hand in settings.h
//   rule     what the setter accepts, an expression of `value`, a copy the rule may change
//            before it is stored (font sizes in whole points become tenths); the checks it
//            calls are settings_values.cpp's
// Loading has two rules of its own, kept in settings_registry.cpp: the legacy "expire" seeds
// both retention texts, and "proxyEnabled" defaults to whether "proxyAddress" is set.

// Reading: the two intervals in seconds (0..60, or -1: never); lines to advance (1..20).
NUBREL_SETTING(Int, markReadInterval, MarkReadInterval, 2, Plain, IsSecondsOrNever(value))
NUBREL_SETTING(Int, expandReadInterval, ExpandReadInterval, 0, Plain, IsSecondsOrNever(value))
NUBREL_SETTING(Int, linesToAdvance, LinesToAdvance, 1, Plain, InRange(value, 1, 20))
// Minutes between checks for new items, or -1.
NUBREL_SETTING(Int, checkNewInterval, CheckNewInterval, 60, Plain,
               value == -1 || InRange(value, 15, 1440))

// Storage and retention ("15i": items, "7d": days).
NUBREL_SETTING(Folder, storagePath, StoragePath, u"\\My Documents\\Channels\\", Plain,
               IsFolderPath(value))
NUBREL_SETTING(Text, expireUnread, ExpireUnread, u"15i", Plain, IsRetentionText(value))
NUBREL_SETTING(Text, expireRead, ExpireRead, u"15i", Plain, IsRetentionText(value))
NUBREL_SETTING(Folder, enclosureStoragePath, EnclosureStoragePath, u"\\My Documents\\Channels\\",
               Plain, IsFolderPath(value))
NUBREL_SETTING(Text, enclosureExpire, EnclosureExpire, u"2i", Plain, IsRetentionText(value))
NUBREL_SETTING(Text, htmlExpire, HtmlExpire, u"2d", Plain, IsDaysText(value))

// The channel and item views; the filters are item filter codes.
NUBREL_SETTING(Flag, showTotalCount, ShowTotalCount, false, Plain, true)
NUBREL_SETTING(Flag, hideZeroUnreadCount, HideZeroUnreadCount, true, Plain, true)
NUBREL_SETTING(Flag, cacheItemImage, CacheItemImage, true, Plain, true)
NUBREL_SETTING(Uint, showFilter, ShowFilter, 1, Plain, true)
NUBREL_SETTING(Uint, channelFilter, ChannelFilter, 1, Plain, true)
NUBREL_SETTING(Flag, showCollapsedTime, ShowCollapsedTime, true, Plain, true)
NUBREL_SETTING(Flag, showRelativeDates, ShowRelativeDates, true, Plain, true)
NUBREL_SETTING(Flag, markAllReadOnLeave, MarkAllReadOnLeave, false, Plain, true)
NUBREL_SETTING(Flag, channelUpToRoot, ChannelUpToRoot, false, Plain, true)

// Automatic updates: the kind (0..3), caching (0 or 1), the hours (bit h = hour h, none above
// 23), and the folder refreshed (a channel id; 0 = the root, see RetrievalFolder).
NUBREL_SETTING(Int, autoUpdateType, AutoUpdateType, 2, Plain, InRange(value, 0, 3))
NUBREL_SETTING(Int, cacheOptions, CacheOptions, 0, Plain, InRange(value, 0, 1))
NUBREL_SETTING(Uint, updateHours, UpdateHours, 0xFFFFFFu, Plain, (value & ~0xFFFFFFu) == 0)
NUBREL_SETTING(Uint, retrievalFolder, RetrievalFolder, 0, Own, true)
NUBREL_SETTING(Flag, selectFirstItem, SelectFirstItem, true, Plain, true)
NUBREL_SETTING(Flag, truncateItemTitle, TruncateItemTitle, true, Plain, true)
NUBREL_SETTING(Text, webBrowser, WebBrowser, u"\\windows\\iexplore.exe", Plain,
               IsNonEmptyText(value))

// The theme: colours are 0x00BBGGRR, font sizes tenths of a point (60..160).
NUBREL_SETTING(Uint, itemBackgroundColor, ItemBackgroundColor, 0xE0E0E0, Plain, true)
NUBREL_SETTING(Uint, selectedItemBackgroundColor, SelectedItemBackgroundColor, 0xC0F0C0, Plain,
               true)
NUBREL_SETTING(Uint, backgroundColor, BackgroundColor, 0xB0B0B0, Plain, true)
NUBREL_SETTING(Uint, selectedItemHighlightColor, SelectedItemHighlightColor, 0x000000, Plain,
               true)
NUBREL_SETTING(Uint, itemHighlightColor, ItemHighlightColor, 0x404040, Plain, true)
NUBREL_SETTING(Text, titleFontFace, TitleFontFace, u"Tahoma", Plain, IsNonEmptyText(value))
NUBREL_SETTING(Int, titleFontSize, TitleFontSize, 90, Plain, NormalizeFontSize(value))
NUBREL_SETTING(Uint, titleFontColor, TitleFontColor, 0x000000, Plain, true)
NUBREL_SETTING(Uint, inactiveTitleFontColor, InactiveTitleFontColor, 0x404040, Plain, true)
NUBREL_SETTING(Text, timestampFontFace, TimestampFontFace, u"Tahoma", Plain,
               IsNonEmptyText(value))
NUBREL_SETTING(Int, timestampFontSize, TimestampFontSize, 80, Plain, NormalizeFontSize(value))
NUBREL_SETTING(Uint, timestampFontColor, TimestampFontColor, 0x000000, Plain, true)
NUBREL_SETTING(Uint, inactiveTimestampFontColor, InactiveTimestampFontColor, 0x404040, Plain,
               true)
NUBREL_SETTING(Text, summaryFontFace, SummaryFontFace, u"Tahoma", Plain, IsNonEmptyText(value))
NUBREL_SETTING(Int, summaryFontSize, SummaryFontSize, 90, Plain, NormalizeFontSize(value))
NUBREL_SETTING(Uint, summaryFontColor, SummaryFontColor, 0x000000, Plain, true)
NUBREL_SETTING(Uint, hyperlinkFontColor, HyperlinkFontColor, 0x000000, Plain, true)
NUBREL_SETTING(Uint, headerBackgroundColor, HeaderBackgroundColor, 0xB0B0B0, Plain, true)
NUBREL_SETTING(Uint, selectedHeaderBackgroundColor, SelectedHeaderBackgroundColor, 0xC0F0C0,
               Plain, true)
NUBREL_SETTING(Uint, selectedHeaderHighlightColor, SelectedHeaderHighlightColor, 0xC0F0C0, Plain,
               true)
NUBREL_SETTING(Uint, headerHighlightColor, HeaderHighlightColor, 0xB0B0B0, Plain, true)
NUBREL_SETTING(Uint, headerFontColor, HeaderFontColor, 0x000000, Plain, true)
NUBREL_SETTING(Uint, inactiveHeaderFontColor, InactiveHeaderFontColor, 0x404040, Plain, true)
NUBREL_SETTING(Text, channelMenuFontFace, ChannelMenuFontFace, u"Tahoma", Plain,
               IsNonEmptyText(value))
NUBREL_SETTING(Int, channelMenuFontSize, ChannelMenuFontSize, 80, Plain, NormalizeFontSize(value))
NUBREL_SETTING(Flag, clearType, ClearType, false, Plain, true)

// Fetching: the optimiser is "None", "Google Mobile" or "Skweezer" in any case; playlists are
// 0 .ASX or 1 .M3U.
NUBREL_SETTING(Text, userAgent, UserAgent, u"Nubrel", Plain, IsNonEmptyText(value))
NUBREL_SETTING(Text, htmlOptimizer, HtmlOptimizer, u"None", Plain, IsOptimizerName(value))
NUBREL_SETTING(Text, importOpmlURL, ImportOpmlURL, u"http://", Plain, IsNonEmptyText(value))
NUBREL_SETTING(Flag, autoGeneratePlaylists, AutoGeneratePlaylists, false, Plain, true)
NUBREL_SETTING(Int, playlistFormat, PlaylistFormat, 0, Plain, InRange(value, 0, 1))
NUBREL_SETTING(Flag, internalHTMLView, InternalHTMLView, true, Plain, true)

// The proxy: an empty address is no proxy (and clears it); the password is plain in memory.
NUBREL_SETTING(Flag, proxyEnabled, ProxyEnabled, false, Plain, true)
NUBREL_SETTING(Text, proxyAddress, ProxyAddress, u"", Plain, IsStorableText(value))
NUBREL_SETTING(Text, proxyUser, ProxyUser, u"", Plain, IsStorableText(value))
NUBREL_SETTING(Password, proxyPassword, ProxyPassword, u"", Plain, IsStorableText(value))

// The online reading services' endpoints ("http://host" or "http://host/prefix"), each empty
// until configured: a channel bound to a service without one is not fetched.
NUBREL_SETTING(Text, bloglinesAddress, BloglinesAddress, u"", Plain, IsStorableText(value))
NUBREL_SETTING(Text, newsGatorAddress, NewsGatorAddress, u"", Plain, IsStorableText(value))

// The item sort keys, primary first, and the content view (text size 0..4, 2 = "Medium").
NUBREL_SETTING(SortOrder, sortOrder, SortOrder, (SortKeys{16385, 0, 0}), Plain,
               IsSortOrder(value))
NUBREL_SETTING(Flag, htmlFitToScreen, HtmlFitToScreen, true, Plain, true)
NUBREL_SETTING(Flag, htmlShowImages, HtmlShowImages, true, Plain, true)
NUBREL_SETTING(Flag, htmlClearType, HtmlClearType, false, Plain, true)
NUBREL_SETTING(Int, htmlTextSize, HtmlTextSize, 2, Plain, InRange(value, 0, 4))
NUBREL_SETTING(Flag, notifyNewItems, NotifyNewItems, true, Plain, true)

#undef NUBREL_SETTING
