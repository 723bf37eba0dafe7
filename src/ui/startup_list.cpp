// Choosing and loading the start-up's subscription list (startup_list.h).
#include "ui/startup_list.h"

#include "core/string_table.h"
#include "platform/device_errors.h"
#include "platform/files.h"
#include "shared/text.h"

namespace nubrel {

namespace {

constexpr int kStringUseDefault = 240;      // "... Would you like to use the default list?"
constexpr int kStringListSetAside = 3258;   // "... It has been kept as %s ..."
constexpr int kStringListLeftAlone = 3259;  // "The subscription list %s could not be read (%s)..."
constexpr int kStringListRepaired = 3520;   // "... had mistakes ... kept as %s."
constexpr int kStringRepairedNotKept = 3521;  // "... %s had mistakes ... could not be kept (%s)..."

// Tells the user what became of a list that is there but gave no tree, or had to be repaired.
void ReportReplacedList(const StartupList& list, const StartupPrompts& prompts) {
  const ListLoadOutcome& outcome = list.outcome;
  std::u16string text;
  if (outcome.result == ListLoadResult::kRead && outcome.repaired && outcome.setAside) {
    text = FormatString(LoadStringText(kStringListRepaired), list.path + u".bad");
  } else if (outcome.result == ListLoadResult::kRead && outcome.repaired) {
    text = FormatString(LoadStringText(kStringRepairedNotKept), list.path,
                        platform::SystemErrorText(outcome.error));
  } else if (outcome.result == ListLoadResult::kUnparsed && outcome.setAside) {
    text = FormatString(LoadStringText(kStringListSetAside), list.path + u".bad");
  } else if (outcome.result == ListLoadResult::kUnparsed) {
    text = FormatString(LoadStringText(kStringListLeftAlone), list.path, outcome.errorText);
  } else if (outcome.result == ListLoadResult::kUnreadable) {
    text = FormatString(LoadStringText(kStringListLeftAlone), list.path,
                        platform::SystemErrorText(outcome.error));
  } else {
    return;
  }
  prompts.messageBox(text, kBoxOk | kBoxIconWarning);
}

}  // namespace

StartupList LoadStartupList(const StartupPrompts& prompts) {
  StartupList list;
  list.path = SubscriptionListPath();
  uint32_t attributes = 0;
  const platform::DeviceError missing = platform::GetFileAttributes(list.path, attributes);
  if (missing == platform::kErrorFileNotFound || missing == platform::kErrorPathNotFound) {
    const int answer =
        prompts.messageBox(LoadStringText(kStringUseDefault), kBoxYesNo | kBoxIconQuestion);
    if (answer == kAnswerYes) {
      list.path = DefaultListPath();
      list.defaultTaken = true;
    }
  }
  list.root = LoadSubscriptionList(list.path, !list.defaultTaken, &list.outcome);
  if (list.root) ReportReplacedList(list, prompts);
  return list;
}

}  // namespace nubrel
