// The Channels dialog opened by the main window's "Manage..." command on the fixture's list
// (News: Alpha, Beta; Tech: Gamma; Empty): the menu's rules, renaming, new folders, deleting with
// the folder question, moving up and down, drag and drop with its refusals, exporting to a chosen
// path and the refused export over the live list; what the main window then saves, and the
// channels' files on disk.
#define QTEST_QPA_MOUSE_HANDLING
#include "ui/channels_dialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <string>
#include <vector>

#include "feeds/item_list.h"
#include "platform/files.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"
#include "ui/main_menus.h"
#include "ui/main_window_fixture.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

// The tree as "title(child,child)" text, depth first.
std::u16string Shape(ChannelNode* node) {
  std::u16string text = GetNodeText(node, kNodeTitle).value_or(u"");
  ChannelNode* child = GetFirstChild(node);
  if (!child) return text;
  text += u'(';
  for (; child; child = GetNextSibling(child)) {
    text += Shape(child);
    if (GetNextSibling(child)) text += u',';
  }
  return text + u')';
}

// The same of the dialog's entries.
QString EntryShape(QTreeWidgetItem* item) {
  QString text = item->text(0);
  if (item->childCount() == 0) return text;
  QStringList children;
  for (int i = 0; i < item->childCount(); ++i) children << EntryShape(item->child(i));
  return text + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Titles and feed addresses, depth first: what an exported list must give back.
std::vector<std::u16string> Outline(ChannelNode* root) {
  std::vector<std::u16string> lines;
  struct Context {
    std::vector<std::u16string>* lines;
  } context{&lines};
  WalkTree(
      root,
      [](ChannelNode* node, void* c, uint32_t) {
        static_cast<Context*>(c)->lines->push_back(
            GetNodeText(node, kNodeTitle).value_or(u"") + u" " +
            GetNodeText(node, kNodeXmlUrl).value_or(u"-"));
        return 1;
      },
      kWalkChildren, &context);
  return lines;
}

class ChannelsDialogTest : public MainWindowTest {
 protected:
  // Opens the dialog with the main window's command; `act` runs once it is up and must end it.
  // A dialog left open after 20 s is cancelled so that a broken test fails instead of hanging.
  void WithDialog(const std::function<void(DialogPage&, QTreeWidget*)>& act) {
    bool acted = false;
    QTimer::singleShot(50, screen_, [&] {
      auto* page = dynamic_cast<DialogPage*>(screen_->TopPage());
      auto* tree = page ? qobject_cast<QTreeWidget*>(page->ControlWidget(kChannelsTree)) : nullptr;
      if (!tree) {
        ADD_FAILURE() << "no Channels dialog is up";
        return;
      }
      acted = true;
      act(*page, tree);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, screen_, [this] {
      ADD_FAILURE() << "the dialog was left open";
      while (auto* page = screen_->TopPage()) {
        if (!page->IsModal()) break;
        page->EndModal(shell::kIdCancel);
      }
    });
    guard.start(20000);
    window_->OnCommand(kCmdManage);
    EXPECT_TRUE(acted);
    EXPECT_EQ(screen_->PageDepth(), 1);
  }

  static QTreeWidgetItem* Entry(QTreeWidget* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      if ((*it)->text(0) == text) return *it;
    }
    return nullptr;
  }

  static void Tap(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  }

  // The label editor, once it is open.
  static QLineEdit* Editor(QTreeWidget* tree) {
    QLineEdit* editor = nullptr;
    SpinUntil([&] {
      editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return editor && tree->isAncestorOf(editor);
    });
    return editor && tree->isAncestorOf(editor) ? editor : nullptr;
  }

  // Presses the "Menu" soft key and chooses `id` when the prepared menu offers it enabled;
  // whether it did.
  bool Choose(int id) {
    bool offered = false;
    shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
      lastMenu_ = menu;
      const shell::MenuEntry* entry = menu.Find(id);
      offered = entry && !entry->grayed;
      return offered ? id : 0;
    });
    QTest::keyClick(screen_, Qt::Key_F2);
    shell::SetPopupMenuHook({});
    return offered;
  }

  bool Enabled(QTreeWidget* tree, QTreeWidgetItem* item, int id) {
    tree->setCurrentItem(item);
    Choose(0);
    const shell::MenuEntry* entry = lastMenu_.Find(id);
    return entry && !entry->grayed;
  }

  // A drag of `dragged` let go over `at` of the tree's viewport (the platform's drag is not
  // there offscreen: these are the events it delivers).
  static void DropAt(QTreeWidget* tree, ChannelNode* dragged, QPoint at) {
    std::unique_ptr<QMimeData> data(ChannelEntryMimeData(dragged));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    Settle();
  }
  static void DropOn(QTreeWidget* tree, ChannelNode* dragged, QTreeWidgetItem* target) {
    tree->scrollToItem(target);
    DropAt(tree, dragged, tree->visualItemRect(target).center());
  }

  std::string ListOnDisk() { return ReadHostFile(device_.Host(SubscriptionListPath())); }
  bool OnDisk(const std::u16string& devicePath) { return HostExists(device_.Host(devicePath)); }

  void Ok() { QTest::keyClick(screen_, Qt::Key_F1); }

  shell::Menu lastMenu_;
};

TEST_F(ChannelsDialogTest, OpensFromManageWithEveryNodeAndTheMenuFollowsTheSelection) {
  ChannelNode* clippings = GetClippings(root_);
  ASSERT_NE(clippings, nullptr);
  WithDialog([&](DialogPage& page, QTreeWidget* tree) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Channels"));
    EXPECT_EQ(page.softKeys().left.caption, u"OK");
    EXPECT_EQ(page.softKeys().right.caption, u"Menu");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_TRUE(top->isExpanded());
    EXPECT_EQ(EntryShape(top),
              QStringLiteral("My Channels(Clippings,News(Alpha,Beta),Tech(Gamma),Empty)"));
    // The root can neither be dragged nor deleted; Clippings cannot be deleted nor renamed.
    EXPECT_FALSE(top->flags() & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(Entry(tree, QStringLiteral("News"))->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(Entry(tree, QStringLiteral("Clippings"))->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("channels_dialog")).isEmpty());

    struct Row {
      const char* entry;
      bool remove, up, down;
    };
    const Row rows[] = {
        {"My Channels", false, false, false}, {"Clippings", false, false, true},
        {"News", true, true, true},           {"Alpha", true, false, true},
        {"Beta", true, true, false},          {"Empty", true, true, false},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.entry);
      QTreeWidgetItem* item = Entry(tree, QString::fromLatin1(row.entry));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(Enabled(tree, item, kChannelsDelete), row.remove);
      EXPECT_EQ(Enabled(tree, item, kChannelsMoveUp), row.up);
      EXPECT_EQ(Enabled(tree, item, kChannelsMoveDown), row.down);
      EXPECT_TRUE(Enabled(tree, item, kChannelsNewFolder));
      EXPECT_TRUE(Enabled(tree, item, kChannelsExport));
    }
    // Tap-and-hold (the right button at once) offers New Folder and Delete for the entry held.
    QTreeWidgetItem* beta = Entry(tree, QStringLiteral("Beta"));
    shell::Menu held;
    shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
      held = menu;
      return 0;
    });
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(beta).center());
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(beta).center());
    shell::SetPopupMenuHook({});
    EXPECT_EQ(tree->currentItem(), beta);
    ASSERT_EQ(held.entries.size(), 2u);
    EXPECT_EQ(held.entries[0].id, kChannelsNewFolder);
    EXPECT_EQ(held.entries[1].id, kChannelsDelete);
    EXPECT_FALSE(held.entries[1].grayed);
    Ok();
  });
  // Nothing was changed: nothing to save.
  EXPECT_EQ(Shape(root_), u"My Channels(Clippings,News(Alpha,Beta),Tech(Gamma),Empty)");
}

TEST_F(ChannelsDialogTest, ARenameKeepsTheChannelsFilesAndOkSavesTheList) {
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  const std::u16string itemFile = ItemFilePath(alpha);
  const OptionalText filespec = alpha->filespec;
  ASSERT_TRUE(OnDisk(itemFile));

  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    QTreeWidgetItem* entry = Entry(tree, QStringLiteral("Alpha"));
    Tap(tree, entry);
    Tap(tree, entry);  // a tap on the selected entry edits its label
    QLineEdit* editor = Editor(tree);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Alpha & Omega"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    EXPECT_EQ(entry->text(0), QStringLiteral("Alpha & Omega"));
    EXPECT_EQ(GetNodeText(alpha, kNodeTitle), u"Alpha & Omega");

    // A cancelled edit changes nothing.
    Tap(tree, entry);
    editor = Editor(tree);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(screen_->PageDepth(), 2);  // Escape ended the edit, not the dialog
    EXPECT_EQ(GetNodeText(alpha, kNodeTitle), u"Alpha & Omega");
    Ok();
  });
  // The files keep their name; the list on disk has the new title with the old file name.
  EXPECT_EQ(alpha->filespec, filespec);
  EXPECT_EQ(ItemFilePath(alpha), itemFile);
  EXPECT_TRUE(OnDisk(itemFile));
  const std::string list = ListOnDisk();
  EXPECT_NE(list.find("text=\"Alpha &amp; Omega\" filespec=\"Alpha-"), std::string::npos) << list;

  // Read back from disk, the renamed channel finds its stored items.
  ChannelNode* reread = ReadOutlineFile(SubscriptionListPath(), kOutlineUtf8, true);
  ASSERT_NE(reread, nullptr);
  FoundNode found{u"Alpha & Omega"};
  WalkTree(reread, FindTitled, kWalkChildren, &found);
  ASSERT_NE(found.node, nullptr);
  EXPECT_EQ(ItemFilePath(found.node), itemFile);
  std::unique_ptr<ItemList> items = readItemFile(found.node);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(count(items.get(), kFilterAll, nullptr), 3);
  FreeTree(reread);
}

TEST_F(ChannelsDialogTest, NewFolderEditsItsLabelAtOnceAndGoesIntoTheSelectedFolder) {
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    // In the selected folder, as its last child, its label edited at once.
    tree->setCurrentItem(Entry(tree, QStringLiteral("News")));
    ASSERT_TRUE(Choose(kChannelsNewFolder));
    QLineEdit* editor = Editor(tree);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Later"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    // With a channel selected, beside it in its folder; a cancelled edit leaves it untitled.
    tree->setCurrentItem(Entry(tree, QStringLiteral("Gamma")));
    ASSERT_TRUE(Choose(kChannelsNewFolder));
    editor = Editor(tree);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(EntryShape(tree->topLevelItem(0)),
              QStringLiteral("My Channels(News(Alpha,Beta,Later),Tech(Gamma,),Empty)"));
    Ok();
  });
  EXPECT_EQ(Shape(root_), u"My Channels(News(Alpha,Beta,Later),Tech(Gamma,),Empty)");
  ChannelNode* later = Node(u"Later");
  ASSERT_NE(later, nullptr);
  EXPECT_FALSE(HasFeedUrl(later));
  const std::string list = ListOnDisk();
  EXPECT_NE(list.find("<outline text=\"Later\""), std::string::npos) << list;
}

TEST_F(ChannelsDialogTest, MoveUpAndDownReorderTheTreeAndItsEntries) {
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    QTreeWidgetItem* beta = Entry(tree, QStringLiteral("Beta"));
    tree->setCurrentItem(beta);
    ASSERT_TRUE(Choose(kChannelsMoveUp));
    EXPECT_EQ(Shape(root_), u"My Channels(News(Beta,Alpha),Tech(Gamma),Empty)");
    EXPECT_EQ(tree->currentItem(), beta);
    // First now: "Move up" is offered no more.
    EXPECT_FALSE(Choose(kChannelsMoveUp));
    // A folder moves with its channels, still shown under it.
    QTreeWidgetItem* news = Entry(tree, QStringLiteral("News"));
    tree->setCurrentItem(news);
    ASSERT_TRUE(Choose(kChannelsMoveDown));
    ASSERT_TRUE(Choose(kChannelsMoveDown));
    EXPECT_FALSE(Choose(kChannelsMoveDown));
    EXPECT_EQ(Shape(root_), u"My Channels(Tech(Gamma),Empty,News(Beta,Alpha))");
    EXPECT_EQ(EntryShape(tree->topLevelItem(0)),
              QStringLiteral("My Channels(Tech(Gamma),Empty,News(Beta,Alpha))"));
    EXPECT_EQ(news->childCount(), 2);
    tree->setCurrentItem(Entry(tree, QStringLiteral("Empty")));
    ASSERT_TRUE(Choose(kChannelsMoveUp));
    EXPECT_EQ(EntryShape(tree->topLevelItem(0)),
              QStringLiteral("My Channels(Empty,Tech(Gamma),News(Beta,Alpha))"));
    Ok();
  });
  const std::string list = ListOnDisk();
  const size_t empty = list.find("text=\"Empty\"");
  const size_t tech = list.find("text=\"Tech\"");
  const size_t beta = list.find("text=\"Beta\"");
  const size_t alpha = list.find("text=\"Alpha\"");
  ASSERT_NE(alpha, std::string::npos) << list;
  EXPECT_LT(empty, tech);
  EXPECT_LT(tech, beta);
  EXPECT_LT(beta, alpha);
}

TEST_F(ChannelsDialogTest, DeletingAFolderAsksFirstAndSparesAFolderAnotherChannelShares) {
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* beta = Node(u"Beta");
  RefreshChannel(alpha);
  RefreshChannel(beta);
  const std::u16string alphaFolder = ChannelFolderPath(alpha);
  const std::u16string betaFolder = ChannelFolderPath(beta);
  ASSERT_TRUE(OnDisk(ItemFilePath(alpha)));
  ASSERT_TRUE(OnDisk(ItemFilePath(beta)));
  // A second subscription to Alpha's feed in Tech, sharing Alpha's files.
  ChannelNode* twin = AppendChildNode(Node(u"Tech"));
  SetNodeText(twin, kNodeTitle, u"Alpha twin");
  SetNodeText(twin, kNodeXmlUrl, GetNodeText(alpha, kNodeXmlUrl));
  twin->filespec = alpha->filespec;
  window_->ShowNode(Node(u"News"));  // the window shows what is about to go

  std::vector<std::u16string> questions;
  int answer = shell::kIdNo;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    questions.emplace_back(text);
    EXPECT_EQ(flags, shell::kMbYesNo | shell::kMbIconQuestion);
    return answer;
  });
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    tree->setCurrentItem(Entry(tree, QStringLiteral("News")));
    ASSERT_TRUE(Choose(kChannelsDelete));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(u"\"News\""), std::u16string::npos);
    EXPECT_NE(questions[0].find(u"the 2 channels"), std::u16string::npos);
    EXPECT_EQ(Shape(root_), u"My Channels(News(Alpha,Beta),Tech(Gamma,Alpha twin),Empty)");
    answer = shell::kIdYes;
    ASSERT_TRUE(Choose(kChannelsDelete));
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(EntryShape(tree->topLevelItem(0)),
              QStringLiteral("My Channels(Tech(Gamma,Alpha twin),Empty)"));
    // An empty folder and a channel go without a question.
    tree->setCurrentItem(Entry(tree, QStringLiteral("Empty")));
    ASSERT_TRUE(Choose(kChannelsDelete));
    tree->setCurrentItem(Entry(tree, QStringLiteral("Gamma")));
    ASSERT_TRUE(Choose(kChannelsDelete));
    EXPECT_EQ(questions.size(), 2u);
    // The root cannot go.
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(Choose(kChannelsDelete));
    Ok();
  });
  shell::SetMessageBoxHook({});
  EXPECT_EQ(Shape(root_), u"My Channels(Tech(Alpha twin))");
  EXPECT_FALSE(OnDisk(betaFolder));
  EXPECT_TRUE(OnDisk(alphaFolder));  // the twin's
  EXPECT_TRUE(OnDisk(ItemFilePath(twin)));
  // The window let go of the deleted folder and shows the root.
  EXPECT_TRUE(WaitUntil([this] { return window_->currentNode() == root_; }));
  const std::string list = ListOnDisk();
  EXPECT_EQ(list.find("text=\"News\""), std::string::npos) << list;
  EXPECT_NE(list.find("text=\"Alpha twin\""), std::string::npos) << list;
}

TEST_F(ChannelsDialogTest, DragAndDropMovesKeepFilesAndRefusalsSayTheMoveFailed) {
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  const std::u16string itemFile = ItemFilePath(alpha);
  ASSERT_TRUE(GetClippings(root_));
  ChannelNode* sub = AppendChildNode(Node(u"News"));
  SetNodeText(sub, kNodeTitle, u"Sub");
  std::vector<std::pair<std::u16string, uint32_t>> boxes;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    boxes.emplace_back(text, flags);
    return shell::kIdOk;
  });
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    QTreeWidgetItem* top = tree->topLevelItem(0);
    // Onto a channel: just before it, in its folder.
    DropOn(tree, Node(u"Gamma"), Entry(tree, QStringLiteral("Beta")));
    EXPECT_EQ(Shape(root_), u"My Channels(Clippings,News(Alpha,Gamma,Beta,Sub),Tech,Empty)");
    // Onto a folder: its first child.
    DropOn(tree, alpha, Entry(tree, QStringLiteral("Tech")));
    // Onto a folder that starts with Clippings: second.
    DropOn(tree, Node(u"Beta"), top);
    EXPECT_EQ(Shape(root_), u"My Channels(Clippings,Beta,News(Gamma,Sub),Tech(Alpha),Empty)");
    EXPECT_EQ(EntryShape(top), QStringLiteral(
                                   "My Channels(Clippings,Beta,News(Gamma,Sub),Tech(Alpha),Empty)"));
    EXPECT_TRUE(boxes.empty());

    // The drop target shows while a drag passes over it, framed, beside the dragged entry.
    tree->setCurrentItem(Entry(tree, QStringLiteral("Gamma")));
    std::unique_ptr<QMimeData> data(ChannelEntryMimeData(Node(u"Gamma")));
    const QPoint over = tree->visualItemRect(Entry(tree, QStringLiteral("Empty"))).center();
    QDragEnterEvent enter(over, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("channels_dialog_drag")).isEmpty());
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);

    // A folder into its own sub-folder, or onto itself, and the root anywhere: refused.
    struct Refusal {
      const char16_t* dragged;
      const char* onto;
    };
    const Refusal refusals[] = {{u"News", "Sub"}, {u"News", "News"}, {u"My Channels", "Tech"}};
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(refusal.onto);
      boxes.clear();
      DropOn(tree, Node(refusal.dragged), Entry(tree, QString::fromLatin1(refusal.onto)));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, u"Channel move failed.");
      EXPECT_EQ(boxes[0].second, shell::kMbOk | shell::kMbIconWarning);
      EXPECT_EQ(Shape(root_), u"My Channels(Clippings,Beta,News(Gamma,Sub),Tech(Alpha),Empty)");
    }
    // Let go over no entry: nothing.
    boxes.clear();
    DropAt(tree, Node(u"Gamma"), QPoint(5, tree->viewport()->height() - 2));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(EntryShape(top), QStringLiteral(
                                   "My Channels(Clippings,Beta,News(Gamma,Sub),Tech(Alpha),Empty)"));
    Ok();
  });
  shell::SetMessageBoxHook({});
  // The moved channel keeps its files where they were.
  EXPECT_EQ(ItemFilePath(alpha), itemFile);
  EXPECT_TRUE(OnDisk(itemFile));
  const std::string list = ListOnDisk();
  const size_t tech = list.find("text=\"Tech\"");
  const size_t moved = list.find("text=\"Alpha\"");
  ASSERT_NE(moved, std::string::npos) << list;
  EXPECT_LT(tech, moved);
}

TEST_F(ChannelsDialogTest, ExportWritesTheListToAChosenPathAndNeverOverTheLiveList) {
  ASSERT_EQ(platform::CreateFolder(u"\\My Documents\\Exports"), 0);
  const std::string liveBefore = ListOnDisk();
  ASSERT_FALSE(liveBefore.empty());

  std::vector<std::pair<std::u16string, uint32_t>> boxes;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    boxes.emplace_back(text, flags);
    return shell::kIdOk;
  });
  // Each export answers the folder chooser with a path.
  auto exportTo = [&](const QString& typed) {
    QTimer::singleShot(50, screen_, [&, typed] {
      auto* chooser = dynamic_cast<DialogPage*>(screen_->TopPage());
      auto* edit = chooser ? qobject_cast<QLineEdit*>(chooser->ControlWidget(kChooseFolderEdit))
                           : nullptr;
      if (!edit) {
        ADD_FAILURE() << "no folder chooser";
        return;
      }
      EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Select export location"));
      edit->setText(typed);
      chooser->OnCommand(shell::kIdOk);
    });
    ASSERT_TRUE(Choose(kChannelsExport));
  };
  WithDialog([&](DialogPage&, QTreeWidget*) {
    exportTo(QStringLiteral("\\My Documents\\Exports"));
    EXPECT_TRUE(boxes.empty());
    // An existing file is written over: here the export just made.
    const std::u16string first = u"\\My Documents\\Exports\\myChannels.opml";
    WriteHostFile(device_.Host(first), "old");
    exportTo(QStringLiteral("\\My Documents\\Exports\\myChannels.opml"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(ReadHostFile(device_.Host(first)), "old");
    // The storage folder, and the list's own file however it is spelt.
    for (const char* typed : {"\\My Documents\\Channels", "\\my documents\\CHANNELS\\\\myChannels.OPML"}) {
      SCOPED_TRACE(typed);
      boxes.clear();
      exportTo(QString::fromLatin1(typed));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first.rfind(u"An export cannot be written over the subscription list", 0),
                0u);
      EXPECT_EQ(boxes[0].second, shell::kMbOk | shell::kMbIconWarning);
    }
    boxes.clear();
    exportTo(QStringLiteral("\\My Documents\\Nowhere"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, u"Unable to open file/dir for export");
    EXPECT_EQ(boxes[0].second, shell::kMbOk | shell::kMbIconError);
    Ok();
  });
  shell::SetMessageBoxHook({});
  EXPECT_EQ(ListOnDisk(), liveBefore);
  const std::u16string exported = u"\\My Documents\\Exports\\myChannels.opml";
  ASSERT_TRUE(OnDisk(exported));
  EXPECT_EQ(ReadHostFile(device_.Host(exported)), FormatSubscriptionList(root_));
  ChannelNode* reread = ReadOutlineFile(exported, kOutlineUtf8, true);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(Outline(reread), Outline(root_));
  EXPECT_EQ(Shape(reread), Shape(root_));
  FreeTree(reread);
}

TEST_F(ChannelsDialogTest, CancelUndoesNothingAndTheWindowStillSavesTheChanges) {
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    tree->setCurrentItem(Entry(tree, QStringLiteral("Tech")));
    ASSERT_TRUE(Choose(kChannelsMoveUp));
    QTest::keyClick(tree, Qt::Key_Escape);  // the Back key
  });
  EXPECT_EQ(Shape(root_), u"My Channels(Tech(Gamma),News(Alpha,Beta),Empty)");
  const std::string list = ListOnDisk();
  EXPECT_LT(list.find("text=\"Tech\""), list.find("text=\"News\"")) << list;
}

TEST_F(ChannelsDialogTest, ScreenshotWithAnEntryBeingRenamed) {
  WithDialog([&](DialogPage&, QTreeWidget* tree) {
    tree->setCurrentItem(Entry(tree, QStringLiteral("News")));
    tree->expandAll();
    ASSERT_TRUE(Choose(kChannelsNewFolder));
    QLineEdit* editor = Editor(tree);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Weekend reading"));
    EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("channels_dialog_rename")).isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    // The soft key's menu, as it shows.
    QTimer::singleShot(100, screen_, [] {
      QWidget* menu = QApplication::activePopupWidget();
      if (!menu) {
        ADD_FAILURE() << "no menu";
        return;
      }
      EXPECT_FALSE(SaveScreenshot(menu, QStringLiteral("channels_dialog_menu")).isEmpty());
      menu->close();
    });
    QTest::keyClick(screen_, Qt::Key_F2);
    Ok();
  });
}

}  // namespace
}  // namespace nubrel::testing
