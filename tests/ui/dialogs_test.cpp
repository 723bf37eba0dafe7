// The About, Queue, Sort and folder-chooser dialogs through their entry points, on a device
// screen and a temporary device: what each shows when it opens, what its keys and controls do,
// what it stores and returns, and a screenshot of each at the scale the program runs at.
#define QTEST_QPA_MOUSE_HANDLING
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "core/settings.h"
#include "core/trace_log.h"
#include "offline/local_files.h"
#include "retrieval/connectivity.h"
#include "retrieval/retrieval.h"
#include "retrieval/retrieval_hooks.h"
#include "retrieval/url_request.h"
#include "shared/temp_device.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_layout.h"
#include "ui/ui_test_support.h"

namespace nubrel {
namespace {

using testing::SaveScreenshot;
using testing::SpinUntil;

// Gives each test a fresh temporary device, settings and title stack at their defaults, and a
// shown DeviceScreen on which the dialogs open as pages.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // device_ is built before SetUp runs; if it has no valid device, the fatal assertion stops
    // SetUp and gtest skips the test body.
    ASSERT_TRUE(device_.valid());
    // The shipped data as the program's folder, for its pictures.
    platform::DeviceConfig config = platform::Device();
    // The config is read, changed in one field and set back, so every other device setting stays
    // as Device() returned it.
    config.programFolder = NUBREL_TEST_DIR "/../../data";
    platform::SetDeviceConfig(config);
    // Settings and the title stack are reset before the screen is made, so no test starts from
    // values an earlier test stored.
    ResetSettings();
    shell::ResetTitleStack();
    screen_ = std::make_unique<shell::DeviceScreen>();
    screen_->show();
    // Waits until the window is mapped, so later key clicks, grabs and screenshots reach a visible
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
  }
  void TearDown() override {
    // The screen and its pages go first; only then are the title stack, trace log and settings put
    // back.
    screen_.reset();
    shell::ResetTitleStack();
    ResetTraceLog();
    ResetSettings();
  }

  // Calls `entry`, which shows a dialog modally; `act` runs once it is up, with its page, and
  // must end it. A dialog that is still up after 20 s is cancelled, so a broken test fails
  // rather than hangs.
  template <typename Entry>
  auto WithDialog(Entry entry, const std::function<void(DialogPage&)>& act) {
    // Set only once act has run, and checked after entry returns, so a test whose dialog never
    // came up fails instead of passing silently.
    bool acted = false;
    // Not at once: the dialog's first paint comes first. (Under GLib's event loop, events
    // pumped from inside a zero timer or a queued call did not deliver that paint.)
    QTimer::singleShot(50, screen_.get(), [&] {
      // Runs inside the modal loop that entry() starts below; the cast gives null when the top
      // page is not a DialogPage or no page is up.
      auto* page = dynamic_cast<DialogPage*>(screen_->TopPage());
      if (!page) {
        ADD_FAILURE() << "no dialog is up";
        return;
      }
      acted = true;
      act(*page);
    });
    // A local timer, so it is destroyed when WithDialog returns and cannot fire after a dialog
    // that ended normally.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, screen_.get(), [this] {
      ADD_FAILURE() << "the dialog was left open";
      // Ends only a page that is still modal, with Cancel, so entry returns its cancel result and
      // the failure above stays recorded.
      if (auto* page = screen_->TopPage(); page && page->IsModal()) page->EndModal(shell::kIdCancel);
    });
    guard.start(20000);
    // Blocks in the dialog's modal loop until act or the guard ends it; both timers fire from
    // within that loop.
    auto result = entry();
    EXPECT_TRUE(acted);
    // The return type follows Entry; entry points returning nothing are wrapped in lambdas that
    // return 0.
    return result;
  }

  // For a missing control, or one that is not a QLabel, it returns a text naming the id, so the
  // EXPECT_EQ fails with a readable message instead of dereferencing null.
  static QString TextOf(DialogPage& page, int id) {
    auto* label = qobject_cast<QLabel*>(page.ControlWidget(id));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(id);
  }

  // Declared before screen_, so the device outlives the screen when the fixture is destroyed.
  nubrel::testing::TempDevice device_;
  std::unique_ptr<shell::DeviceScreen> screen_;
};

// ---- About ----

TEST_F(DialogsTest, AboutShowsTheStateLinesAndTheTraceKeySwitchesTheLog) {
  platform::DeviceConfig config = platform::Device();
  // With the cradled flag set, the About dialog's cradled line reads "connected"; the next test
  // does not set it and expects "disconnected".
  config.cradled = 1;
  platform::SetDeviceConfig(config);
  // CreateFolder returns 0 on success; the Channels folder is where switching trace on must create
  // the log.
  ASSERT_EQ(platform::CreateFolder(u"\\My Documents"), 0);
  ASSERT_EQ(platform::CreateFolder(u"\\My Documents\\Channels"), 0);
  // The host-side path of the device's log file, so HostExists can check it from outside the
  // device.
  const std::string logFile = device_.Host(u"\\My Documents\\Channels\\NubrelTrace.log");

  WithDialog([] { ShowAboutDialog(); return 0; }, [&](DialogPage& page) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("About"));
    EXPECT_EQ(FromU16(page.softKeys().left.caption), QStringLiteral("OK"));
    EXPECT_EQ(FromU16(page.softKeys().right.caption), QStringLiteral("Trace"));
    auto* name = qobject_cast<QLabel*>(page.ControlWidget(kAboutNameText));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().contains(QStringLiteral("Nubrel")));
    EXPECT_TRUE(name->text().contains(QStringLiteral("Version 0.1")));
    // The network line follows the host's real connectivity, so the expected text is worked out
    // from the same call instead of fixed.
    EXPECT_EQ(TextOf(page, kAboutNetworkText),
              IsNetworkPresent() ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    EXPECT_EQ(TextOf(page, kAboutCradledText), QStringLiteral("connected"));
    EXPECT_EQ(TextOf(page, kAboutTraceText), QStringLiteral("off"));
    // An empty result counts as a failed screenshot.
    EXPECT_FALSE(SaveScreenshot(screen_.get(), QStringLiteral("about_dialog")).isEmpty());

    // The right soft key (F2) is "Trace".
    QTest::keyClick(screen_.get(), Qt::Key_F2);
    // One press switches trace on, creates the log file and updates the label in place while the
    // dialog stays up.
    EXPECT_TRUE(TraceIsOn());
    EXPECT_EQ(TextOf(page, kAboutTraceText), QStringLiteral("on"));
    EXPECT_TRUE(nubrel::testing::HostExists(logFile));
    QTest::keyClick(screen_.get(), Qt::Key_F2);
    EXPECT_FALSE(TraceIsOn());
    EXPECT_EQ(TextOf(page, kAboutTraceText), QStringLiteral("off"));
    // Switching trace twice leaves the dialog modal; only F1, the OK key, ends it.
    EXPECT_TRUE(page.IsModal());
    QTest::keyClick(screen_.get(), Qt::Key_F1);  // OK
  });
  // After OK the dialog's page is popped and no page is left on the screen.
  EXPECT_EQ(screen_->PageDepth(), 0);
}

TEST_F(DialogsTest, AboutShowsOffWhenTheTraceLogCannotBeOpened) {
  // No storage folder: the log cannot be made there.
  WithDialog([] { ShowAboutDialog(); return 0; }, [&](DialogPage& page) {
    // This test does not set the cradled flag, so the line reads "disconnected".
    EXPECT_EQ(TextOf(page, kAboutCradledText), QStringLiteral("disconnected"));
    // The trace command goes straight to the page rather than through the soft key; with no
    // Channels folder, trace stays off and the label still reads "off".
    page.OnCommand(kAboutTraceCommand);
    EXPECT_FALSE(TraceIsOn());
    EXPECT_EQ(TextOf(page, kAboutTraceText), QStringLiteral("off"));
    page.OnCommand(shell::kIdOk);
  });
}

// ---- Sort ----

QComboBox* KeyList(DialogPage& page, int row) {
  // The key lists use consecutive control ids starting at kSortFirstKey, one per row; qobject_cast
  // gives null for a control of another type.
  return qobject_cast<QComboBox*>(page.ControlWidget(kSortFirstKey + row));
}
QCheckBox* DescBox(DialogPage& page, int row) {
  return qobject_cast<QCheckBox*>(page.ControlWidget(kSortFirstDesc + row));
}
// When the text is not in the list, the ASSERT returns from this helper only, and the calling test
// goes on.
void Choose(QComboBox* list, const QString& text) {
  const int index = list->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  list->setCurrentIndex(index);
}

TEST_F(DialogsTest, SortListsTheKeysInTheDesignedOrderAndOpensWithTheStoredOnes) {
  // A key plus kSortDirectionFlag is stored as descending: 6 plus the flag opens as Title ticked,
  // 7 as Enclosure unticked, and 2 plus the flag as Read ticked, matching the values table below.
  ASSERT_TRUE(SetSortOrder(SortKeys{6 + kSortDirectionFlag, 7, 2 + kSortDirectionFlag}, false));
  const int result = WithDialog(ShowSortDialog, [&](DialogPage& page) {
    EXPECT_EQ(page.helpTopic, u"sortingitems");
    const QStringList keys = {QStringLiteral("Date"), QStringLiteral("Enclosure"),
                              QStringLiteral("Keyword"), QStringLiteral("Lock"),
                              QStringLiteral("New"), QStringLiteral("Read"),
                              QStringLiteral("Title")};
    // Stored key values paired by position with the captions above: Date 1, Enclosure 7, Keyword
    // 3, Lock 4, New 5, Read 2, Title 6; the lists follow caption order, not value order.
    const std::vector<int> values = {1, 7, 3, 4, 5, 2, 6};
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      QComboBox* list = KeyList(page, row);
      ASSERT_NE(list, nullptr);
      QStringList shown;
      std::vector<int> data;
      for (int i = 0; i < list->count(); ++i) {
        shown << list->itemText(i);
        data.push_back(list->itemData(i).toInt());
      }
      QStringList expected = keys;
      std::vector<int> expectedData = values;
      // Only rows after the first offer "<None>", with item data 0, so the first key can never be
      // empty.
      if (row > 0) {
        expected.prepend(QStringLiteral("<None>"));
        expectedData.insert(expectedData.begin(), 0);
      }
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(data, expectedData);
    }
    EXPECT_EQ(KeyList(page, 0)->currentText(), QStringLiteral("Title"));
    EXPECT_TRUE(DescBox(page, 0)->isChecked());
    EXPECT_EQ(KeyList(page, 1)->currentText(), QStringLiteral("Enclosure"));
    EXPECT_FALSE(DescBox(page, 1)->isChecked());
    EXPECT_EQ(KeyList(page, 2)->currentText(), QStringLiteral("Read"));
    EXPECT_TRUE(DescBox(page, 2)->isChecked());
    EXPECT_TRUE(KeyList(page, 2)->isEnabled());
    EXPECT_FALSE(SaveScreenshot(screen_.get(), QStringLiteral("sort_dialog")).isEmpty());
    // On the smallest screen, a phone's, every row still fits across.
    screen_->resize(shell::Scaled(240), shell::Scaled(320));
    // Lets the layout take the 240×320 size before any width is measured.
    QApplication::processEvents();
    for (int row = 0; row < 3; ++row) {
      QWidget* desc = DescBox(page, row);
      // The right edge of each checkbox, mapped into page coordinates, must lie within the
      // layout's client width.
      EXPECT_LE(desc->mapTo(&page, QPoint(desc->width(), 0)).x(), page.layout().clientWidth);
      EXPECT_GE(KeyList(page, row)->width(), desc->width());
    }
    EXPECT_FALSE(SaveScreenshot(screen_.get(), QStringLiteral("sort_dialog_phone")).isEmpty());
    page.OnCommand(shell::kIdCancel);
  });
  // Cancel makes ShowSortDialog return 2; OK gives 1 in the next test.
  EXPECT_EQ(result, 2);
}

TEST_F(DialogsTest, SortWithoutASecondKeyHasNoThirdAndOkStoresTheKeys) {
  // The stored order has a third key (4 plus the flag, Lock descending), so resetting the third
  // row below shows up in its controls.
  ASSERT_TRUE(SetSortOrder(SortKeys{16385, 5, 4 + kSortDirectionFlag}, false));
  const int result = WithDialog(ShowSortDialog, [&](DialogPage& page) {
    // "<None>" as the second key: the third row is reset and switched off.
    Choose(KeyList(page, 1), QStringLiteral("<None>"));
    // Choosing "<None>" for the second key switches off both third-row controls and clears them.
    EXPECT_FALSE(KeyList(page, 2)->isEnabled());
    EXPECT_FALSE(DescBox(page, 2)->isEnabled());
    EXPECT_EQ(KeyList(page, 2)->currentText(), QStringLiteral("<None>"));
    EXPECT_FALSE(DescBox(page, 2)->isChecked());
    // A second key again: the third row comes back, still empty.
    Choose(KeyList(page, 1), QStringLiteral("Date"));
    // Once enabled again, the third row does not get back the Lock key it held before.
    EXPECT_TRUE(KeyList(page, 2)->isEnabled());
    EXPECT_EQ(KeyList(page, 2)->currentText(), QStringLiteral("<None>"));

    Choose(KeyList(page, 0), QStringLiteral("Read"));
    DescBox(page, 0)->setChecked(false);
    DescBox(page, 1)->setChecked(true);
    page.OnCommand(shell::kIdOk);
  });
  // OK returns 1 and stores the keys as the rows now show them.
  EXPECT_EQ(result, 1);
  // Read unticked stores 2 with no flag; the second row, Date ticked, gives 16385; the third row,
  // still "<None>", stores 0.
  EXPECT_EQ(SortOrder(), (SortKeys{2, 16385, 0}));
}

TEST_F(DialogsTest, SortCancelStoresNothing) {
  // Only a first key; the other two slots are 0.
  const SortKeys before{16385, 0, 0};
  ASSERT_TRUE(SetSortOrder(before, false));
  const int result = WithDialog(ShowSortDialog, [&](DialogPage& page) {
    Choose(KeyList(page, 0), QStringLiteral("Title"));
    Choose(KeyList(page, 1), QStringLiteral("New"));
    // Escape on the focused widget cancels like the Cancel command: the dialog returns 2 and the
    // two changed lists are not stored.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(SortOrder(), before);
}

// ---- Queue ----

// Holds every web page task until opened or until the transfers are aborted (Stop).
class Gate {
 public:
  // Blocks the calling worker until Open or a transfer abort; it polls every 5 ms because the
  // abort flag changes without notifying changed_; if the gate is open it returns 0 even when an
  // abort is also set.
  int32_t Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!open_ && !TransferAbortState().aborting.load()) {
      changed_.wait_for(hold, std::chrono::milliseconds(5));
    }
    return open_ ? 0 : kUrlAborted;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    // Wakes all workers waiting in Pass at once.
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  // Never set back to false, so after Open every later Pass returns 0 immediately.
  bool open_ = false;
};

class QueueDialogTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Hooks and the abort flag are cleared before InitRetrieval, so the workers start without
    // state left by an earlier test.
    ResetChannelTreeHooks();
    ResetOfflineTaskHooks();
    ClearTransferAbort();
    RetrievalWork work;
    // Every web page task waits in the gate, so each one keeps its worker busy until the gate
    // opens or Stop aborts the transfers, which keeps the running and queued counts steady.
    work.runWebPage = [this](RetrievalTask&) { return gate_.Pass(); };
    SetRetrievalWork(std::move(work));
    // Set after SetRetrievalWork, so the workers start with the gated work.
    InitRetrieval();
  }
  void TearDown() override {
    // Opening the gate first lets blocked workers return, so shutdown can reach idle within the 20
    // s wait.
    gate_.Open();
    ShutdownRetrieval();
    EXPECT_TRUE(WaitForRetrievalIdle(20000));
    SetProgressWindow(platform::kNoWindow);
    ResetRetrievalWork();
    ResetOfflineTaskHooks();
    ResetChannelTreeHooks();
    ClearTransferAbort();
    DialogsTest::TearDown();
  }

  static int Running() {
    int running = 0;
    // Counts the worker slots whose RunningLabel is set.
    for (int slot = 0; slot < kWorkerCount; ++slot) running += RunningLabel(slot) ? 1 : 0;
    return running;
  }
  static QWidget* Line(DialogPage& page, int slot) {
    // One line per worker slot, with consecutive control ids from kQueueFirstLine.
    return page.ControlWidget(kQueueFirstLine + slot);
  }
  // How much of the line's width the blue bar along its bottom covers.
  static int BarLength(QWidget* line) {
    // Counts exactly blue pixels in the bottom row of the grabbed line; at 50 % on a 301-pixel
    // line this reaches 150 once the bar is drawn.
    const QImage image = line->grab().toImage();
    int blue = 0;
    for (int x = 0; x < image.width(); ++x) {
      blue += image.pixelColor(x, image.height() - 1) == QColor(0, 0, 255) ? 1 : 0;
    }
    return blue;
  }

  Gate gate_;
};

TEST_F(QueueDialogTest, ShowsRunningLabelsIdleLinesAndTheQueuedCountLive) {
  const std::u16string longUrl =
      u"http://a.example/a/very/long/path/that/can/never/fit/on/one/line/of/the/queue/dialog/"
      u"however/wide/the/screen/is/page.html";
  // The counts below need four workers: three busy tasks leave one line "Idle", and of three more
  // tasks one starts and two wait.
  const std::vector<std::u16string> first = {longUrl, u"http://a.example/2", u"http://a.example/3"};
  // Each task stays in the gate, so the running count climbs to three and holds there.
  for (const auto& url : first) ASSERT_TRUE(QueueWebPage(url, 1, 0, false, 0, true));
  ASSERT_TRUE(SpinUntil([] { return Running() == 3; }, 10000));

  WithDialog([] { ShowQueueDialog(); return 0; }, [&](DialogPage& page) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Queue"));
    EXPECT_EQ(FromU16(page.softKeys().right.caption), QStringLiteral("Stop"));
    std::set<QString> shown;
    // A set, because which slot takes which task is not fixed; the line's accessible name carries
    // the full URL even where the drawn line cannot fit it.
    for (int slot = 0; slot < kWorkerCount; ++slot) shown.insert(Line(page, slot)->accessibleName());
    EXPECT_EQ(shown, (std::set<QString>{FromU16(longUrl), QStringLiteral("http://a.example/2"),
                                        QStringLiteral("http://a.example/3"),
                                        QStringLiteral("Idle")}));
    QWidget* count = page.ControlWidget(kQueueCountLine);
    // The count line is updated live, so it is polled rather than read once.
    EXPECT_TRUE(SpinUntil([&] { return count->accessibleName() == "0 queued items"; }));

    // More work: the idle worker takes one (its line follows), two wait.
    for (int i = 4; i <= 6; ++i) {
      // u'0' + i makes one digit, giving ".../4" to ".../6"; this holds only while i stays at or
      // below 9.
      ASSERT_TRUE(QueueWebPage(u"http://a.example/" + std::u16string(1, u'0' + i), 1, 0, false, 0,
                               true));
    }
    EXPECT_TRUE(SpinUntil([&] {
      for (int slot = 0; slot < kWorkerCount; ++slot) {
        if (Line(page, slot)->accessibleName() == QStringLiteral("Idle")) return false;
      }
      return count->accessibleName() == QStringLiteral("2 queued items");
    }));
    // Transfers under way, for the picture (the tasks wait at the gate, so they stay alive).
    std::vector<RetrievalTask*> tasks;
    {
      // The lock is held only while the task pointers are copied; idle slots hold null and are
      // skipped below.
      std::lock_guard<std::mutex> hold(Retrieval().slotLock);
      for (RetrievalTask* task : Retrieval().running) tasks.push_back(task);
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
      // Index 1 gets no progress so one line shows no bar; the others get 20, 80 and 110, and 110
      // draws a full bar.
      if (tasks[i] && i != 1) {
        EXPECT_TRUE(ReportProgress(static_cast<int32_t>(20 + 30 * i), tasks[i]));
      }
    }
    // Gives the progress messages time to arrive and the lines time to repaint before the
    // screenshot.
    QTest::qWait(100);
    EXPECT_FALSE(SaveScreenshot(screen_.get(), QStringLiteral("queue_dialog")).isEmpty());
    // OK closes the dialog; TearDown then opens the gate so the held tasks can finish.
    page.OnCommand(shell::kIdOk);
  });
}

TEST_F(QueueDialogTest, ProgressDrawsTheBarAndStopCancelsEverythingWithTheDialogStillOpen) {
  ASSERT_TRUE(QueueWebPage(u"http://a.example/1", 1, 0, false, 0, true));
  // The first task takes a worker before more are queued; the five tasks then fill four workers,
  // leaving one waiting.
  ASSERT_TRUE(SpinUntil([] { return Running() == 1; }, 10000));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/2", 1, 0, false, 0, true));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/3", 1, 0, false, 0, true));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/4", 1, 0, false, 0, true));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/5", 1, 0, false, 0, true));
  ASSERT_TRUE(SpinUntil([] { return Running() == 4; }, 10000));

  WithDialog([] { ShowQueueDialog(); return 0; }, [&](DialogPage& page) {
    int slot = -1;
    RetrievalTask* task = nullptr;
    {
      std::lock_guard<std::mutex> hold(Retrieval().slotLock);
      // Stops at the first non-null slot, and slot keeps its index.
      for (int s = 0; s < kWorkerCount && !task; ++s) {
        task = Retrieval().running[static_cast<size_t>(s)];
        slot = s;
      }
    }
    ASSERT_NE(task, nullptr);
    QWidget* line = Line(page, slot);
    EXPECT_EQ(BarLength(line), 0);
    // The worker's transfer reports progress: the message reaches the dialog's window.
    EXPECT_TRUE(ReportProgress(50, task));
    // Half the width by integer division, so a 301-pixel line needs 150 blue pixels.
    EXPECT_TRUE(SpinUntil([&] { return BarLength(line) == line->width() / 2; }));
    EXPECT_TRUE(ReportProgress(140, task));  // more than 100 is a full bar
    EXPECT_TRUE(SpinUntil([&] { return BarLength(line) == line->width(); }));

    // Stop: nothing runs or waits any more, and the dialog stays.
    QTest::keyClick(screen_.get(), Qt::Key_F2);
    // Retrieval is no longer busy right after the key; the lines and count catch up later, so they
    // are polled.
    EXPECT_FALSE(IsRetrievalBusy());
    EXPECT_TRUE(SpinUntil([&] {
      for (int s = 0; s < kWorkerCount; ++s) {
        if (Line(page, s)->accessibleName() != QStringLiteral("Idle")) return false;
      }
      return page.ControlWidget(kQueueCountLine)->accessibleName() == "0 queued items";
    }));
    // The bar is cleared once its line goes idle.
    EXPECT_EQ(BarLength(line), 0);
    EXPECT_TRUE(page.IsModal());
    // While the Queue dialog is up, a progress window stays set; after OK it is reset, as checked
    // below.
    EXPECT_NE(Retrieval().progressWindow.load(), platform::kNoWindow);
    QTest::keyClick(screen_.get(), Qt::Key_F1);
  });
  EXPECT_EQ(Retrieval().progressWindow.load(), platform::kNoWindow);
}

// ---- Folder chooser ----

class ChooseFolderTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Host folders for the tree: two under My Documents, one nested under Channels, and Windows
    // for the file filter test.
    for (const char* folder : {"My Documents/Channels/Tech", "My Documents/Notes", "Windows"}) {
      std::filesystem::create_directories(device_.Host(std::string(folder)));
    }
    // Only iexplore.exe should be listed under a ".exe" filter; the file content does not matter.
    nubrel::testing::WriteHostFile(device_.Host(std::string("Windows/iexplore.exe")), "x");
    nubrel::testing::WriteHostFile(device_.Host(std::string("Windows/readme.txt")), "x");
  }

  static QTreeWidget* Tree(DialogPage& page) {
    return qobject_cast<QTreeWidget*>(page.ControlWidget(kChooseFolderTree));
  }
  static QLineEdit* Edit(DialogPage& page) {
    return qobject_cast<QLineEdit*>(page.ControlWidget(kChooseFolderEdit));
  }
  static QStringList Names(QTreeWidgetItem* parent, QTreeWidget* tree) {
    QStringList names;
    // With a null parent, the top-level items are read.
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      names << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
    }
    return names;
  }
  static QTreeWidgetItem* Find(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& name) {
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
      if (item->text(0) == name) return item;
    }
    return nullptr;
  }
  // A tap with the pen on a visible entry.
  static void Tap(QTreeWidget* tree, QTreeWidgetItem* item) {
    // Scrolling first gives a non-empty rect for an item that was off screen; the click goes to
    // its centre in viewport coordinates, where visualItemRect is measured.
    tree->scrollToItem(item);
    const QRect at = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at.center());
  }
};

TEST_F(ChooseFolderTest, OpensAlongThePathAndATappedEntryFillsTheEditThatOkReturns) {
  // The path differs in case from the folder names and ends in a backslash; the tree still opens
  // along it, while the edit shows the text exactly as passed.
  std::u16string path = u"\\my documents\\Channels\\";
  // ChooseFolder takes path by reference and writes the edit's text back to it on OK.
  const int result = WithDialog([&] { return ChooseFolder(path, u"", u""); }, [&](DialogPage& page) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Select"));
    QTreeWidget* tree = Tree(page);
    ASSERT_NE(tree, nullptr);
    const QStringList top = Names(nullptr, tree);
    EXPECT_TRUE(top.contains(QStringLiteral("My Documents")));
    EXPECT_TRUE(top.contains(QStringLiteral("Windows")));
    // Names that begin with a dot are not listed at the top level.
    for (const QString& name : top) EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
    QTreeWidgetItem* documents = Find(nullptr, tree, QStringLiteral("My Documents"));
    ASSERT_NE(documents, nullptr);
    EXPECT_TRUE(documents->isExpanded());
    EXPECT_EQ(Names(documents, tree), (QStringList{QStringLiteral("Channels"), QStringLiteral("Notes")}));
    QTreeWidgetItem* channels = Find(documents, tree, QStringLiteral("Channels"));
    EXPECT_EQ(tree->currentItem(), channels);
    EXPECT_EQ(Edit(page)->text(), QStringLiteral("\\my documents\\Channels\\"));
    EXPECT_FALSE(SaveScreenshot(screen_.get(), QStringLiteral("choose_folder_dialog")).isEmpty());

    // Opening selects Channels but does not expand it; Tech shows only after expanding it here.
    channels->setExpanded(true);
    QTreeWidgetItem* tech = Find(channels, tree, QStringLiteral("Tech"));
    ASSERT_NE(tech, nullptr);
    Tap(tree, tech);
    // A tapped entry fills the edit from the item names in their on-disk case, with no trailing
    // backslash.
    EXPECT_EQ(Edit(page)->text(), QStringLiteral("\\My Documents\\Channels\\Tech"));
    page.OnCommand(shell::kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(path, u"\\My Documents\\Channels\\Tech");
}

TEST_F(ChooseFolderTest, WithAnExtensionItListsThoseFilesAndCutsTheEditAt260) {
  std::u16string path = u"\\Windows";
  int result = WithDialog([&] { return ChooseFolder(path, u".exe", u"Select web browser"); },
                          [&](DialogPage& page) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Select web browser"));
    QTreeWidget* tree = Tree(page);
    QTreeWidgetItem* windows = Find(nullptr, tree, QStringLiteral("Windows"));
    ASSERT_NE(windows, nullptr);
    windows->setExpanded(true);
    // readme.txt does not match the ".exe" filter and is left out.
    EXPECT_EQ(Names(windows, tree), QStringList{QStringLiteral("iexplore.exe")});
    Tap(tree, windows->child(0));
    EXPECT_EQ(Edit(page)->text(), QStringLiteral("\\Windows\\iexplore.exe"));
    page.OnCommand(shell::kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(path, u"\\Windows\\iexplore.exe");

  result = WithDialog([&] { return ChooseFolder(path, u"", u""); }, [&](DialogPage& page) {
    // The typed text goes after the path already in the edit, which is why the start of the result
    // is checked below.
    QTest::keyClicks(Edit(page), QString(300, QLatin1Char('a')));
    page.OnCommand(shell::kIdOk);
  });
  EXPECT_EQ(result, 1);
  // The returned path is cut to at most kChooseFolderPathChars characters.
  EXPECT_LE(path.size(), kChooseFolderPathChars);
  // 21 is the length of "\Windows\iexplore.exe": 1 + 7 + 1 + 12.
  EXPECT_EQ(path.substr(0, 21), u"\\Windows\\iexplore.exe");
}

TEST_F(ChooseFolderTest, CancelLeavesThePathAlone) {
  std::u16string path = u"\\My Documents";
  const int result = WithDialog([&] { return ChooseFolder(path, u"", u""); }, [&](DialogPage& page) {
    QTreeWidget* tree = Tree(page);
    // Tapping fills the edit with "\Windows", but Cancel below discards it.
    Tap(tree, Find(nullptr, tree, QStringLiteral("Windows")));
    EXPECT_EQ(Edit(page)->text(), QStringLiteral("\\Windows"));
    page.OnCommand(shell::kIdCancel);
  });
  // Cancel returns 2 and leaves path as passed in.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(path, u"\\My Documents");
}

}  // namespace
}  // namespace nubrel
