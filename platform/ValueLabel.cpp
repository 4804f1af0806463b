#include "platform/ValueLabel.h"

#include <QAbstractButton>
#include <QPalette>

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {}

QList<ValueLabel*> ValueLabelsOf(const QWidget* window) {
  QList<ValueLabel*> labels;
  if (!window) return labels;
  for (ValueLabel* label : window->findChildren<ValueLabel*>())
    if (!label->IsCaption()) labels.append(label);
  return labels;
}

void ValueLabel::setFontColor(QRgb rgb) {
  rgb |= 0xFF000000u;
  if (rgb == color_) return;
  color_ = rgb;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
  setPalette(pal);
}

namespace {
// A design text that stands for a value not yet read: "??", "???", "?? %",
// or nothing at all.
bool UnreadText(const QString& text) { return text.isEmpty() || text.startsWith(QStringLiteral("??")); }
constexpr const char* kReadChoice = "readChoice";
}  // namespace

void ValueLabel::ShowUnread() {
  if (caption_) return;
  if (designed_ && designColor_ == clSilver) {
    // A flag: its caption names it, its colour was the reply's.
    setFontColor(clSilver);
    return;
  }
  if (color_ == clBlue || color_ == clRed || (designed_ && designColor_ == clBlue)) {
    // Read back, or written and not confirmed: void either way.
    setText(QStringLiteral("??"));
    setFontColor(clBlue);
    return;
  }
  if (designed_ && UnreadText(designText_)) {
    setText(designText_);
    setFontColor(designColor_);
  }
}

void ShowReadChoice(QAbstractButton* button, bool checked) {
  if (!button) return;
  button->setProperty(kReadChoice, true);
  button->setChecked(checked);
}

void ShowNothingRead(const QWidget* window) {
  if (!window) return;
  for (ValueLabel* label : ValueLabelsOf(window)) label->ShowUnread();
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->property(kReadChoice).toBool() || !b->isChecked()) continue;
    // A button of an exclusive pair cannot be unchecked while exclusive.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(exclusive);
  }
}
