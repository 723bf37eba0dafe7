// The two bars of the device screen: the navigation bar along the top (a title, and below it
// the in-bar notification bubble when one shows) and the soft-key bar along the bottom (two
// keys, each caption centred in its half). Only device_screen.cpp makes them; the colours and
// measures of the phone look are here.
#pragma once

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

#include "shell/device_screen.h"

class QLabel;
class QPushButton;

namespace shell {

// The in-bar notification bubble: a light rounded note with its text and a Hide button, side by
// side when there is room, else the text above and the button below it.
class BubbleFrame : public QWidget {
  Q_OBJECT

 public:
  explicit BubbleFrame(QWidget* parent);
  void SetText(const QString& text, const QString& hideLabel);
  QPushButton* hideButton() const { return hide_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QMargins Padding() const;
  bool SideBySide(int width) const;
  void Place();

  QLabel* text_ = nullptr;
  QPushButton* hide_ = nullptr;
};

class NavigationBar : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationBar(QWidget* parent);

  void SetTitle(const QString& title);
  const QString& title() const { return title_; }
  // The title as drawn: shortened with an ellipsis only when the bar is too narrow for it.
  QString DrawnTitle() const;

  // The in-bar bubble: its text and a button that calls onHide.
  void ShowBubble(const QString& text, const QString& hideLabel);
  void HideBubble();
  bool IsBubbleShown() const;
  std::function<void()> onHide;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int TitleRowHeight() const;
  QRect TitleRect() const;
  void UpdateMargins();

  QString title_;
  BubbleFrame* bubble_ = nullptr;
};

class SoftKeyBar : public QWidget {
  Q_OBJECT

 public:
  explicit SoftKeyBar(QWidget* parent);

  void SetKeys(const SoftKeys& keys);
  const SoftKeys& keys() const { return keys_; }
  // Called with false for the left key, true for the right one, when a usable key is tapped.
  std::function<void(bool right)> onPressed;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Whether a key does anything when pressed.
  static bool IsUsable(const SoftKey& key);
  // A key's caption as drawn: whole unless even the regular weight is too wide for its half.
  QString DrawnCaption(bool right) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Where one key's parts go inside its half.
  struct KeyLayout {
    QFont font;
    QString caption;  // empty: nothing drawn
    QRect text;
    QRect triangle;   // empty unless the key opens a menu
  };
  KeyLayout LayOutKey(const SoftKey& key, const QRect& half) const;
  int BarHeight() const;
  QRect HalfRect(bool right) const;
  void PaintKey(QPainter& painter, const SoftKey& key, const QRect& half, bool pressed);

  SoftKeys keys_;
  int pressedHalf_ = -1;  // 0 left, 1 right, -1 none: the half under a pen that went down
  bool pressInside_ = false;
};

}  // namespace shell
