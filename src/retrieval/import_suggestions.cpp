// Reading the suggested OPML addresses that ship beside the program.
#include "retrieval/import_suggestions.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/startup_state.h"
#include "core/string_table.h"
#include "feeds/encodings.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf.h"
#include "shared/file_open.h"

namespace nubrel {
namespace {

constexpr int kStringSampleChannels = 210;  // "SampleChannels.opml"
constexpr int kStringImportUrls = 215;      // "ImportUrls.xml"

// The file is shipped data, a few kilobytes; anything far larger is not ours.
constexpr uint64_t kMaxSuggestionFileBytes = uint64_t{16} * 1024 * 1024;

// Expat hands every name and value over as UTF-8.
bool NameIs(const XML_Char* name, std::string_view expected) {
  // Folds only ASCII A–Z to lower case and compares byte by byte; it is true only when both
  // strings end at the same point, so "ImportFile" matches "importFile" but "importFiles" does
  // not.
  size_t i = 0;
  for (; name[i] && i < expected.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    const char e = expected[i] >= 'A' && expected[i] <= 'Z' ? static_cast<char>(expected[i] + 32)
                                                            : expected[i];
    if (c != e) return false;
  }
  return !name[i] && i == expected.size();
}

void OnStart(void* context, const XML_Char* name, const XML_Char** attributes) {
  if (!NameIs(name, "importFile")) return;
  ImportSuggestion suggestion;
  // Expat's attribute array holds name/value pairs ended by a null name. The first title and the
  // first xmlUrl are kept, and any others are skipped.
  for (size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
    if (NameIs(attributes[i], "title") && !suggestion.title) {
      suggestion.title = platform::FromUtf8(attributes[i + 1]);
    } else if (NameIs(attributes[i], "xmlUrl") && !suggestion.xmlUrl) {
      suggestion.xmlUrl = platform::FromUtf8(attributes[i + 1]);
    }
  }
  // Each importFile start tag adds one entry, even one with neither attribute. Its fields then
  // stay absent.
  static_cast<std::vector<ImportSuggestion>*>(context)->push_back(std::move(suggestion));
}

bool ReadWholeFile(std::u16string_view path, std::string& bytes) {
  platform::FileHandle file = OpenFileWithRetry(path, platform::kAccessRead, platform::kShareRead,
                                                platform::Disposition::kOpenExisting,
                                                platform::kFileAttributeNormal, nullptr);
  if (!file.IsOpen()) return false;
  uint64_t size = 0;
  // The size is checked before the buffer is allocated, so a file over 16 MB is refused without
  // allocating for it.
  if (platform::GetFileSize(file, size) != 0 || size > kMaxSuggestionFileBytes) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    size_t read = 0;
    if (platform::ReadFile(file, bytes.data() + got, bytes.size() - got, read) != 0) return false;
    // A zero-length read ends the loop early. The resize below then drops the unread tail, so a
    // file that shrank while being read gives fewer bytes instead of trailing zeros.
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return true;
}

}  // namespace

std::vector<ImportSuggestion> ReadImportSuggestions(std::string_view document) {
  std::vector<ImportSuggestion> suggestions;
  try {
    // The code page comes from the document's XML declaration, with UTF-8 when it names none. A
    // parser that cannot be made yields an empty list.
    ExpatParser parser =
        CreateExpatParserFor(documentCodePage(document, platform::kCodePageUtf8));
    if (!parser) return suggestions;
    XML_SetUserData(parser.get(), &suggestions);
    XML_SetElementHandler(parser.get(), OnStart, nullptr);
    // Expat takes an int length; shipped data never comes near it, and the file reader caps it.
    const size_t length = std::min(document.size(), size_t{INT32_MAX});
    // The parse result is ignored. OnStart has already pushed each suggestion read before an
    // error, and those are returned.
    XML_Parse(parser.get(), document.data(), static_cast<int>(length), XML_TRUE);
  } catch (const std::bad_alloc&) {
    // what was read stays
  }
  return suggestions;
}

std::vector<ImportSuggestion> LoadImportSuggestions() {
  std::string bytes;
  // A missing, unreadable or oversized file gives an empty list. The parser never sees such a
  // file.
  if (!ReadWholeFile(ImportSuggestionsPath(), bytes)) return {};
  return ReadImportSuggestions(bytes);
}

std::u16string ImportSuggestionsPath() {
  // The path is the program's own folder followed by the file name from the string table.
  return ProgramFolderOf(platform::OwnProgramPath()) + LoadStringText(kStringImportUrls);
}

std::u16string SampleChannelsPath() {
  return ProgramFolderOf(platform::OwnProgramPath()) + LoadStringText(kStringSampleChannels);
}

}  // namespace nubrel
