#include "settings/EditorFit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "settings/SettingEditors.h"

namespace {

// A line edit keeps this much blank inside its contents on either side and a
// pixel for the cursor after the text; a combo box draws its item a pixel in
// from its edit field on either side.
constexpr int kEditInnerMargin = 2;
constexpr int kCursorWidth = 1;
constexpr int kComboTextInset = 1;

// Where the layout put a control that a fit moved: every fit starts again
// from there, so that a caption that grew (a translation) takes its room back.
constexpr const char* kLaidOut = "LaidOutGeometry";

void SetFitted(QWidget* w, const QRect& r) {
  if (!w->property(kLaidOut).isValid()) w->setProperty(kLaidOut, w->geometry());
  w->setGeometry(r);
}

void RestoreLaidOut(TForm_Main& f) {
  for (QWidget* w : f.findChildren<QWidget*>())
    if (const QVariant laidOut = w->property(kLaidOut); laidOut.isValid()) w->setGeometry(laidOut.toRect());
}

int TextWidth(const QLabel* label, const QString& text) {
  return label->fontMetrics().size(0, text).width() + label->width() - label->contentsRect().width();
}

QString LongestItem(const QComboBox* combo) {
  QString longest;
  for (int i = 0; i < combo->count(); ++i)
    if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > combo->fontMetrics().horizontalAdvance(longest))
      longest = combo->itemText(i);
  return longest;
}

// The width an edit needs to show `text` whole, frame and margins included.
int EditWidthFor(const QLineEdit* edit, const QString& text) {
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = edit->rect();
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  opt.features = QStyleOptionFrame::None;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
  const QMargins margins = edit->textMargins();
  const int chrome = edit->width() - contents.width() + margins.left() + margins.right() + 2 * kEditInnerMargin;
  return edit->fontMetrics().horizontalAdvance(text) + kCursorWidth + chrome;
}

// The width a combo box needs to show its longest item whole.
int ComboWidthFor(const QComboBox* combo) {
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = combo->isEditable();
  opt.frame = combo->hasFrame();
  opt.rect = combo->rect();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
  // A box that takes typed text shows it in a line edit of its own.
  const int inset = combo->isEditable() ? kEditInnerMargin + kCursorWidth : kComboTextInset;
  return combo->fontMetrics().horizontalAdvance(LongestItem(combo)) + 2 * inset + combo->width() - field.width();
}

bool SameRow(const QWidget* a, const QWidget* b) {
  return a->y() < b->y() + b->height() && b->y() < a->y() + a->height();
}

// What lies before an editor in its row, up to and including its caption:
// controls that move with it (a sign chooser), its value label, its caption.
struct RowBefore {
  QWidget* editor;
  std::vector<QWidget*> moving;
  QLabel* value = nullptr;
  QLabel* caption = nullptr;
};

RowBefore ControlsBefore(QWidget* editor, const char* valueLabel) {
  RowBefore row{editor, {}};
  std::vector<QWidget*> before;
  for (QWidget* w : editor->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != editor && SameRow(w, editor) && w->x() + w->width() <= editor->x() + 1) before.push_back(w);
  std::sort(before.begin(), before.end(), [](QWidget* a, QWidget* b) { return a->x() > b->x(); });
  for (QWidget* w : before) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (valueLabel && w->objectName() == QLatin1String(valueLabel)) {
        row.value = label;
        continue;
      }
      row.caption = label;
      break;
    }
    // Another editor: the row before it is not this editor's.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) break;
    row.moving.push_back(w);
  }
  return row;
}

struct Member {
  QWidget* editor;
  int need;
  const char* valueLabel;
  QString reading;  // the longest text the value label shows, unit included
  QString number;   // the same without its unit
};

// The editors of a column grow alike, by what the row that needs it most can
// get; every row gives what it can of that, a row that needs no more room
// too, so that the column stands in line. A row that cannot give it all
// stands out by what it lacks. The right edges stay put. Captions give alike
// first, so the value labels stand in line as well: as far as a label of the
// column needs to show its longest reading whole beside the grown editor, or
// as far as the caption with the least room to spare allows. Then a value
// label gives what it has beyond its reading, then its caption the rest of
// its room, and last the label its reading's unit, only where its own editor
// cannot show its text otherwise: what is typed comes first. The other labels
// of a line follow one that moved further as far as every caption of the line
// has room.
void FitColumn(const std::vector<Member>& column) {
  struct Row {
    RowBefore before;
    int captionSpare = 0;  // beyond the caption's text
    int width = 0;         // the value label's
    int reading = 0;       // what the value label needs for its longest reading
    int least = 0;         // the least it keeps: the reading, or its number alone
  };
  std::vector<Row> rows;
  int grow = 0;
  int alike = INT_MAX;
  for (const Member& m : column) {
    Row r{ControlsBefore(m.editor, m.valueLabel)};
    if (r.before.caption)
      r.captionSpare = std::max(0, r.before.caption->width() - TextWidth(r.before.caption, r.before.caption->text()));
    const int lacks = m.need - m.editor->width();
    int gives = 0;
    if (r.before.value) {
      r.width = r.before.value->width();
      r.reading = TextWidth(r.before.value, m.reading);
      r.least = std::min(r.width, TextWidth(r.before.value, lacks > 0 ? m.number : m.reading));
      gives = r.width - r.least;
      alike = std::min(alike, r.captionSpare);
    }
    grow = std::max(grow, std::min(lacks, r.captionSpare + gives));
    rows.push_back(r);
  }
  // How far the value labels' left edges move alike.
  int shift = 0;
  for (const Row& r : rows)
    if (r.before.value) shift = std::max(shift, grow + r.reading - r.width);
  shift = std::min(shift, alike);
  if (grow <= 0 && shift <= 0) return;
  std::vector<int> takes, fromCaptions;
  // Labels the layout put in line stay in line: the furthest any of them
  // moves, by where it stands in the window.
  std::map<int, int> lines, roomOfLine;
  auto lineOf = [](const RowBefore& b) { return b.value->mapTo(b.value->window(), QPoint(0, 0)).x(); };
  for (const Row& r : rows) {
    int take = 0, fromCaption = 0;
    if (r.before.value) {
      const int wide = r.width + shift;  // the label once the captions gave alike
      take = std::max(0, std::min(grow, r.captionSpare - shift + wide - r.least));
      const int beyondReading = std::max(0, wide - std::max(r.reading, r.least));
      const int extra = std::min(r.captionSpare - shift, std::max(0, take - beyondReading));
      fromCaption = shift + extra;
      int& line = lines[lineOf(r.before)];
      line = std::max(line, fromCaption);
      auto room = roomOfLine.try_emplace(lineOf(r.before), r.captionSpare).first;
      room->second = std::min(room->second, r.captionSpare);
    } else {
      take = std::max(0, std::min(grow, r.captionSpare));
      fromCaption = take;
    }
    takes.push_back(take);
    fromCaptions.push_back(fromCaption);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const RowBefore& b = r.before;
    const int take = takes[i];
    // As far as the line goes where every caption of it has the room; a
    // label whose own editor needs more goes further.
    const int fromCaption =
        b.value ? std::max(fromCaptions[i], std::min(lines[lineOf(b)], roomOfLine[lineOf(b)])) : fromCaptions[i];
    if (take > 0) {
      SetFitted(b.editor, b.editor->geometry().adjusted(-take, 0, 0, 0));
      for (QWidget* w : b.moving) SetFitted(w, w->geometry().translated(-take, 0));
    }
    if (b.value && (fromCaption > 0 || take > 0))
      SetFitted(b.value, b.value->geometry().adjusted(-fromCaption, 0, -take, 0));
    if (b.caption && fromCaption > 0) SetFitted(b.caption, b.caption->geometry().adjusted(0, 0, -fromCaption, 0));
  }
}

// The editor's need and what its value label shows at most; a need of 0
// for controls that show no text of their own.
Member MemberOf(const TForm_Main& f, const EditorDecl& row, QWidget* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control); edit && row.kind == EditorKind::Edit) {
    const QString typed = LongestAcceptedText(f, row);
    return {control, EditWidthFor(edit, typed), row.label, LongestReading(f, row), typed};
  }
  if (auto* combo = qobject_cast<QComboBox*>(control); combo && row.kind == EditorKind::Combo) {
    const QString item = LongestItem(combo);
    // The open list shows every item whole, whatever the box's width.
    combo->view()->setMinimumWidth(combo->fontMetrics().horizontalAdvance(item) + 2 * kComboTextInset +
                                   2 * combo->view()->frameWidth() +
                                   combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    return {control, ComboWidthFor(combo), row.label, item, item};
  }
  return {control, 0, nullptr, {}, {}};
}

// Columns: editors of one group panel with the same left and right edges in
// the panel, whether they lie in a box of it or on the panel itself (a column
// moves as one, so a fitted column keeps its members).
using ColumnKey = std::tuple<QWidget*, int, int>;

ColumnKey ColumnOf(QWidget* control) {
  QWidget* panel = control->parentWidget();
  for (QWidget* p = panel; p; p = p->parentWidget())
    if (qobject_cast<GroupPanel*>(p)) {
      panel = p;
      break;
    }
  const int x = control->parentWidget()->mapTo(panel, control->pos()).x();
  return {panel, x, x + control->width()};
}

std::map<ColumnKey, std::vector<Member>> Columns(TForm_Main& f) {
  std::map<ColumnKey, std::vector<Member>> columns;
  for (std::span<const EditorDecl> table : SettingsEditorTables())
    for (const EditorDecl& row : table) {
      QWidget* control = f.Control(QLatin1String(row.control));
      if (!control || !control->parentWidget()) continue;
      Member m = MemberOf(f, row, control);
      if (m.need <= 0) continue;
      columns[ColumnOf(control)].push_back(std::move(m));
    }
  return columns;
}

}  // namespace

QString LongestAcceptedText(const TForm_Main& f, const EditorDecl& row) {
  const int factor = RowFactor(f, row);
  const Bounds b = row.accepts ? row.accepts(f) : RowBounds(row);
  const QString lo = UnitsText(b.lo, factor);
  const QString hi = UnitsText(b.hi, factor);
  return lo.size() > hi.size() ? lo : hi;
}

QString LongestReading(const TForm_Main& f, const EditorDecl& row) {
  if (auto* combo = f.Ctl<QComboBox>(QLatin1String(row.control)); combo && row.kind == EditorKind::Combo)
    return LongestItem(combo);
  QString longest;
  const Bounds b = RowBounds(row);
  if (row.label)
    for (std::span<const ReadView* const> views : SettingsReadViews())
      for (const ReadView* view : views)
        for (const ReadBlock& block : view->blocks)
          for (const WordRead& w : block.words) {
            if (!w.target || std::strcmp(w.target, row.label) != 0) continue;
            for (const int64_t end : {b.lo, b.hi}) {
              const std::optional<QString> text = WordText(&f.Link, w, static_cast<uint16_t>(end & 0xFFFF));
              if (text && text->size() > longest.size()) longest = *text;
            }
          }
  return longest.isEmpty() ? LongestAcceptedText(f, row) : longest;
}

void FitEditorsToText(TForm_Main& f) {
  RestoreLaidOut(f);
  for (const auto& [key, column] : Columns(f)) FitColumn(column);
}
