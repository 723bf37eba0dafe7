// The suggested addresses of public OPML lists that ship beside the program ("ImportUrls.xml" in
// the program's folder), which the add-channel wizard offers for "Import OPML from URL", and the
// paths of the shipped lists it reads. The file is
//
//   <importList><importFile title="..." xmlUrl="..."/>...</importList>
//
// in the encoding its XML declaration names (UTF-8 without one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "feeds/item_list.h"

namespace nubrel {

struct ImportSuggestion {
  OptionalText title;   // absent when the element has no title attribute
  OptionalText xmlUrl;  // likewise
};

// Every importFile element (names of elements and attributes without regard to case; nesting
// and other elements do not matter), in file order. A document that breaks off or is not XML
// gives the suggestions before the error, without a message.
std::vector<ImportSuggestion> ReadImportSuggestions(std::string_view document);

// The program's folder + "ImportUrls.xml", read as above; empty when the file is missing or
// cannot be read.
std::vector<ImportSuggestion> LoadImportSuggestions();

// The shipped lists, in the program's folder.
std::u16string ImportSuggestionsPath();  // ...\ImportUrls.xml
std::u16string SampleChannelsPath();     // ...\SampleChannels.opml

}  // namespace nubrel
