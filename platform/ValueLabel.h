#pragma once
#include <QLabel>
#include <QRgb>

class QAbstractButton;

// Font colours that carry state; the stale and restore passes select labels by
// exact colour, so they are compared as RGB values, never by palette role.
inline constexpr QRgb clBlack = 0xFF000000u;
inline constexpr QRgb clBlue = 0xFF0000FFu;   // read back from the inverter
inline constexpr QRgb clRed = 0xFFFF0000u;    // written, not yet confirmed
inline constexpr QRgb clGreen = 0xFF008000u;  // finished
inline constexpr QRgb clSilver = 0xFFC0C0C0u;

// A label with an explicit font colour state and a Tag (1 = translated caption).
class ValueLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ValueLabel(QWidget* parent = nullptr);
  QRgb fontColor() const { return color_; }
  void setFontColor(QRgb rgb);
  // Text and colour in one step, as the views paint a value.
  void show(const QString& text, QRgb rgb) {
    setText(text);
    setFontColor(rgb);
  }
  using QLabel::show;
  int Tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // A caption whose colour tells how a command went ("Sync Clock"): it shows
  // no value, so the passes that mark values stale or void leave it alone.
  bool IsCaption() const { return caption_; }
  void setCaption(bool caption) { caption_ = caption; }
  // Takes the text and colour the label has now as the look it was designed
  // with: what it shows before anything is read.
  void KeepDesignLook() {
    designText_ = text();
    designColor_ = color_;
    designed_ = true;
  }

  // Shows the label as unread, whatever it shows now and in whatever colour:
  // a value the inverter reported (or one written to it and not confirmed)
  // turns a blue "??", a value designed without colour its design look
  // again, a flag its silver. Captions and texts set by this program stay.
  void ShowUnread();

 private:
  QRgb color_ = clBlack;
  int tag_ = 0;
  bool caption_ = false;
  bool designed_ = false;
  QString designText_;
  QRgb designColor_ = clBlack;
};

// The labels of a window that show values, captions left out: the ones the
// stale and restore passes and an inverter switch turn into "??".
QList<ValueLabel*> ValueLabelsOf(const QWidget* window);

// A radio button or check box showing what a reply said (the remote switch,
// a mode pair, an event class): checked as the reply says, and known as one
// that ShowNothingRead clears. Posts nothing: the editors commit on the
// user's own input only.
void ShowReadChoice(QAbstractButton* button, bool checked);

// Every value label of the window shows unread (ValueLabel::ShowUnread), and
// every choice a reply set is cleared: no button of a pair is checked, no box
// ticked, until the inverter shown now has answered.
void ShowNothingRead(const QWidget* window);
