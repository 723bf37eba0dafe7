// The Image dialog around the picture viewer: its title, soft keys and Zoom menu, the viewer
// sized to it before the picture comes, keys reaching the viewer and the Back key the dialog, a
// picture file that cannot be shown, and screenshots at two zooms and scrolled.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/help.h"
#include "feeds/item_list.h"
#include "platform/device.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"
#include "ui/image_dialog.h"
#include "ui/image_fixtures.h"
#include "ui/image_view.h"
#include "ui/ui_test_support.h"

namespace nubrel {
namespace {

using testing::SaveScreenshot;

// Every pixel different: red = x, green = y.
QPixmap Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
  }
  return QPixmap::fromImage(image);
}

class ImageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::DeviceConfig config = platform::Device();
    config.programFolder = NUBREL_TEST_DIR "/../../data";
    platform::SetDeviceConfig(config);
    shell::ResetTitleStack();
    screen_ = std::make_unique<shell::DeviceScreen>();
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
  }
  void TearDown() override {
    shell::SetPopupMenuHook({});
    shell::SetMessageBoxHook({});
    screen_.reset();
    shell::ResetTitleStack();
  }

  // Runs `show` (which opens the dialog modally); `act` gets the page and its viewer once it is
  // up and must end it. A dialog still up after 20 s is cancelled.
  void WithDialog(const std::function<void()>& show,
                  const std::function<void(shell::ScreenPage&, ImageView&)>& act) {
    bool acted = false;
    QTimer::singleShot(50, screen_.get(), [&] {
      shell::ScreenPage* page = screen_->TopPage();
      ImageView* view = page ? page->findChild<ImageView*>() : nullptr;
      if (!view) {
        ADD_FAILURE() << "no image dialog is up";
        return;
      }
      acted = true;
      act(*page, *view);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, screen_.get(), [this] {
      ADD_FAILURE() << "the dialog was left open";
      if (auto* page = screen_->TopPage(); page && page->IsModal()) page->EndModal(shell::kIdCancel);
    });
    guard.start(20000);
    show();
    EXPECT_TRUE(acted);
  }

  testing::TempDevice device_;
  std::unique_ptr<shell::DeviceScreen> screen_;
};

// A picture worth looking at: a sky, a sun, hills and a frame of single pixels.
QPixmap Landscape() {
  QImage image(160, 120, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 80);
  sky.setColorAt(0, QColor(70, 130, 220));
  sky.setColorAt(1, QColor(190, 220, 250));
  p.fillRect(0, 0, 160, 80, sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(250, 200, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(120, 28), 14, 14);
  p.setBrush(QColor(60, 150, 60));
  p.drawEllipse(QRectF(-40, 60, 140, 90));
  p.setBrush(QColor(40, 120, 50));
  p.drawEllipse(QRectF(50, 70, 160, 90));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(200, 30, 30));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, 159, 119);
  p.end();
  return QPixmap::fromImage(image);
}

TEST_F(ImageDialogTest, TheDialogFillsTheContentAreaAndItsZoomMenuSetsTheZoom) {
  const QPixmap picture = Landscape();
  std::vector<shell::MenuEntry> offered;
  int openedAt = 0;
  WithDialog([&] { ShowImageDialog(picture); }, [&](shell::ScreenPage& page, ImageView& view) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Image"));
    EXPECT_EQ(FromU16(page.softKeys().left.caption), QStringLiteral("OK"));
    EXPECT_EQ(FromU16(page.softKeys().right.caption), QStringLiteral("Zoom"));
    EXPECT_EQ(view.size(), page.size());
    EXPECT_EQ(view.property("controlId").toInt(), kImageViewControl);
    // Sized before the picture came, so the first zoom was chosen for the space it has.
    EXPECT_EQ(view.zoom(), InitialImageZoom(picture.size(), view.size()));
    EXPECT_TRUE(view.hasFocus());
    SaveScreenshot(screen_.get(), QStringLiteral("image_dialog_opened"));

    openedAt = view.zoom();
    shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
      offered = menu.entries;
      return kImageZoomCommand + 50;
    });
    page.OnCommand(kImageZoomMenuCommand);
    EXPECT_EQ(view.zoom(), 50);
    EXPECT_TRUE(view.hasFocus());
    SaveScreenshot(screen_.get(), QStringLiteral("image_dialog_50"));

    // A dismissed menu changes nothing; "OK" closes.
    shell::SetPopupMenuHook([](const shell::Menu&, QPoint) { return 0; });
    page.OnCommand(kImageZoomMenuCommand);
    EXPECT_EQ(view.zoom(), 50);
    page.OnCommand(shell::kIdOk);
  });
  ASSERT_EQ(offered.size(), 5u);
  const char* texts[] = {"25%", "50%", "100%", "200%", "400%"};
  for (size_t i = 0; i < offered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(offered[i].id, kImageZoomCommand + kImageZoomSteps[i]);
    EXPECT_EQ(platform::ToUtf8(offered[i].text), texts[i]);
    // The zoom at the time the menu opened is checked.
    EXPECT_EQ(offered[i].checked, kImageZoomSteps[i] == openedAt);
  }
  EXPECT_EQ(screen_->PageDepth(), 0);
}

std::vector<std::u16string>& HelpShown() {
  static std::vector<std::u16string> shown;
  return shown;
}

TEST_F(ImageDialogTest, ThePenTheHelpAndTheBackKeyReachTheViewerAndTheDialog) {
  // The program's folder is the source tree's data folder here: the shipped help is in it.
  HelpShown().clear();
  SetHelpViewer([](std::u16string_view address) { HelpShown().emplace_back(address); });
  WithDialog([&] { ShowImageDialog(Pattern(600, 700)); }, [&](shell::ScreenPage&, ImageView& view) {
    ASSERT_EQ(view.zoom(), 100);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.ScrollPosition().y(), view.height() / 10);
    SaveScreenshot(screen_.get(), QStringLiteral("image_dialog_scrolled"));
    QTest::keyClick(&view, Qt::Key_F1, Qt::ShiftModifier);  // the help, at the viewer's section
    QTest::keyClick(&view, Qt::Key_Escape);  // the Back key: the dialog's, it closes
  });
  SetHelpViewer(nullptr);
  EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Nubrel"));
  EXPECT_EQ(HelpShown(), std::vector<std::u16string>{
                             u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#contentviewimage"});
}

TEST_F(ImageDialogTest, AFileThatDoesNotDecodeSaysSoAndOpensNothing) {
  const std::u16string path = u"\\My Documents\\broken.gif";
  testing::WriteHostFile(device_.Host(path), std::string(500, '\x42'));
  std::u16string said;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t) {
    said = std::u16string(text);
    return shell::kIdOk;
  });
  EXPECT_FALSE(ShowImageFile(path));
  EXPECT_NE(platform::ToUtf8(said).find("damaged"), std::string::npos) << platform::ToUtf8(said);
  EXPECT_EQ(screen_->PageDepth(), 0);

  // A good file opens.
  testing::WriteHostFile(device_.Host(u"\\My Documents\\good.gif"),
                         testing::MakeGif(testing::GifSpec{}).toStdString());
  bool shown = false;
  WithDialog([&] { shown = ShowImageFile(u"\\My Documents\\good.gif"); },
             [&](shell::ScreenPage& page, ImageView& view) {
               EXPECT_EQ(view.picture().size(), QSize(2, 2));
               page.OnCommand(shell::kIdOk);
             });
  EXPECT_TRUE(shown);
}

TEST_F(ImageDialogTest, AnEnclosureIsAPictureByAnImageMajorTypeInAnyCase) {
  struct Row {
    const char* name;
    bool enclosure;
    std::optional<std::u16string> type;
    bool picture;
  };
  const Row rows[] = {
      {"image/jpeg", true, u"image/jpeg", true},
      {"IMAGE/PNG", true, u"IMAGE/PNG", true},
      {"Image", true, u"Image", true},
      {"audio/mpeg", true, u"audio/mpeg", false},
      {"images/x", true, u"images/x", false},
      {"no type", true, std::nullopt, false},
      {"no enclosure", false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FeedItem item;
    if (row.enclosure) {
      item.enclosure = new Enclosure;
      item.enclosure->url = u"http://example.com/x";
      item.enclosure->type = row.type;
    }
    EXPECT_EQ(IsPictureEnclosure(&item), row.picture);
  }
}

}  // namespace
}  // namespace nubrel
