// The "Image" dialog: the viewer filling the page, "OK" on the left soft key and the "Zoom" menu
// on the right (image_dialog.h, dialog_entry_points.h).
#include "ui/image_dialog.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QResizeEvent>

#include <string>

#include "core/help.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "shell/device_screen.h"
#include "shell/keys.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/scale.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"
#include "ui/image_loading.h"
#include "ui/image_view.h"

namespace nubrel {

namespace {

// String-table ids for the dialog's title, soft keys and zoom entries.
constexpr int kStringImage = 3045;
constexpr int kStringZoom = 3046;
// ShowZoomMenu counts these ids up alongside kImageZoomSteps, so the strings must follow the
// steps' order.
constexpr int kStringFirstZoomStep = 3047;  // "25%" to "400%", one per step
constexpr int kStringOk = 3004;

class ImageDialog : public shell::ScreenPage {
 public:
  ImageDialog() : shell::ScreenPage(LoadStringText(kStringImage)) {
    shell::SoftKeys keys;
    keys.left = {LoadStringText(kStringOk), shell::kIdOk};
    keys.right = {LoadStringText(kStringZoom), kImageZoomMenuCommand, /*opensMenu=*/true};
    SetSoftKeys(std::move(keys));
    // The page is the viewer's Qt parent and deletes it with itself.
    view_ = new ImageView(this);
    view_->setProperty("controlId", kImageViewControl);
    // Focus given to the page passes to the viewer, so the arrow keys scroll the picture.
    setFocusProxy(view_);
  }

  ImageView* view() const { return view_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (shell::IsHelpKey(event)) {
      event->accept();
      // The help key is consumed here and never reaches the page's own key handling.
      return ShowHelp(u"contentviewimage");
    }
    shell::ScreenPage::keyPressEvent(event);
  }

 public:

  // Sizes the viewer to the page before the page shows, so that the picture's first zoom is
  // chosen for the space it will have.
  void Place(QSize size) {
    resize(size);
    view_->setGeometry(QRect(QPoint(0, 0), size));
  }

  void OnCommand(int id) override {
    // OK and Cancel go to the page itself; every other command ends by giving focus back to the
    // viewer.
    if (id == shell::kIdOk || id == shell::kIdCancel) return shell::ScreenPage::OnCommand(id);
    if (id == kImageZoomMenuCommand) {
      ShowZoomMenu();
    } else if (id > kImageZoomCommand && id <= kImageZoomCommand + kImageZoomSteps[4]) {
      view_->SetZoom(id - kImageZoomCommand);
    }
    view_->setFocus(Qt::OtherFocusReason);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    shell::ScreenPage::resizeEvent(event);
    view_->setGeometry(rect());
  }

 private:
  void ShowZoomMenu() {
    shell::Menu menu;
    int string = kStringFirstZoomStep;
    for (int step : kImageZoomSteps) {
      shell::MenuEntry entry = shell::MenuEntry::Item(kImageZoomCommand + step,
                                                      LoadStringText(string++));
      // The entry for the viewer's current zoom is shown checked.
      entry.checked = step == view_->zoom();
      menu.entries.push_back(std::move(entry));
    }
    shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
    // Without a device screen the menu hangs from the bottom middle of the page, in global
    // coordinates.
    const QPoint point = screen ? screen->SoftKeyMenuPoint()
                                : mapToGlobal(QPoint(width() / 2, height()));
    const int chosen =
        shell::TrackPopupMenu(menu, point, shell::kMenuAlignCenter | shell::kMenuAlignBottom);
    // Zero means the menu was dismissed; a choice runs through OnCommand like a soft key would.
    if (chosen != 0) OnCommand(chosen);
  }

  ImageView* view_ = nullptr;
};

}  // namespace

void ShowImageDialog(const QPixmap& picture) {
  // A null picture shows no dialog at all.
  if (picture.isNull()) return;
  ImageDialog dialog;
  // The page takes the content area: the size of the page beneath, else the screen less its
  // bars, else a phone's.
  QSize area(shell::Scaled(240), shell::Scaled(268));
  if (shell::DeviceScreen* screen = shell::DeviceScreen::Instance()) {
    shell::ScreenPage* beneath = screen->TopPage();
    // A page beneath with an empty size is not used; the screen's or the default size is.
    if (beneath && !beneath->size().isEmpty()) {
      area = beneath->size();
    } else if (!screen->IsFullScreen()) {
      // In full screen the default size stays; otherwise the navigation and soft-key bars' heights
      // come off the screen's height.
      area = screen->size() - QSize(0, screen->NavigationBarWidget()->height() +
                                           screen->SoftKeyBarWidget()->height());
    }
  }
  dialog.Place(area);
  // ShowPicture reads the viewer's size to choose its first zoom, so it must follow Place.
  dialog.view()->ShowPicture(picture);
  // The dialog lives in this stack frame, so it must be finished with before this function
  // returns.
  shell::RunModal(&dialog);
}

bool IsPictureEnclosure(const FeedItem* item) {
  const OptionalText major = enclosureMajorType(item);
  // An item without an enclosure type is not a picture.
  return major && QString::fromStdU16String(*major).compare(QStringLiteral("image"),
                                                            Qt::CaseInsensitive) == 0;
}

bool ShowImageFile(std::u16string_view path) {
  const LoadedImage loaded = LoadImageFile(path);
  if (!loaded.ok()) {
    // The loader's error text says why the file gave no picture.
    shell::MessageBox(loaded.error, shell::kMbOk | shell::kMbIconError);
    return false;
  }
  ShowImageDialog(QPixmap::fromImage(loaded.image));
  return true;
}

}  // namespace nubrel
