/*
 * Tests the main window's fixed furniture and two small windows. The furniture covered is the
 * header picture and its collapse with F11, the folding left panel, the least window size, the
 * hover looks of table and framed pictures, the help button that writes and opens the guide, and
 * unique control names; the small windows are the busy window and the result window. Events are
 * sent straight to widgets through small helpers, and pixels are checked against expected colours
 * or icon tables. The fixture points QORVANE_HOME at a temporary folder, records what the shell
 * opener is asked to open instead of opening it, and holds fake dialogs that collect messages and
 * modal shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/FileAppend.h"
#include "app/FormWait.h"
#include "app/MyMessage.h"
#include "app/ToolbarIcons.h"
#include "app/main.h"
#include "platform/ImageBox.h"
#include "platform/Shell.h"
#include "support/FakeDialogs.h"

namespace {
// Sends an enter event at (2, 2) straight to the widget, so hover handlers run though no real
// pointer moves.
void Enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(w, &e);
}
void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}
// A left press and then a release at (2, 2); the release carries NoButton because no button is
// held after it, so handlers acting on either event see a click.
void Click(QWidget* w) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QCoreApplication::sendEvent(w, &release);
}
// Reports whether the key event was accepted after delivery and a round of event processing; the
// collapse test expects false, so the form acts on F11 without marking it handled.
bool PressF11(QWidget* w) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
  QCoreApplication::processEvents();
  return e.isAccepted();
}

// The box of the dark pixels within `area` of the image.
QRect InkBox(const QImage& image, const QRect& area) {
  // Unites a 1 x 1 rectangle for each pixel whose grey level is below 128; an area without dark
  // pixels gives an empty rectangle, which ExpectWholeCaption refuses.
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  return ink;
}

// The header shows the label's caption whole: all that the label draws of
// it lies inside the header, which cuts off whatever reaches past its edges.
void ExpectWholeCaption(QWidget* header, QLabel* label) {
  // The label's own rendering, which no parent clips, so ink reaching past the header still shows
  // here; shifting it by the label's position gives where it lands in the header. For example,
  // with the label at y -20, ink in row 22 of its image lands on row 2 of the header.
  const QImage own = label->grab().toImage();
  const QRect ink = InkBox(own, own.rect());
  ASSERT_FALSE(ink.isEmpty());
  const QRect placed = ink.translated(label->pos());
  EXPECT_TRUE(header->rect().contains(placed))
      << label->text().toStdString() << " cut off by the header: rows " << placed.top() << " to "
      << placed.bottom() << " of " << header->height();
}

// Every pixel of the picture's 47 x 48 area against a table.
int PixelsOffTable(ImageBox* pic, const IconTable& table) {
  // The table is laid out column by column, so pixel (col, row) is compared with entry col *
  // kIconRows + row.
  int off = 0;
  for (int col = 0; col < kIconColumns; ++col)
    for (int row = 0; row < kIconRows; ++row)
      if (pic->Pixel(col, row) != TableColor(table[col * kIconRows + row])) ++off;
  return off;
}

// The 152 pixels of the frame (the four corners are not part of it).
QList<QPoint> FramePixels() {
  QList<QPoint> points;
  // For i from 1 to 38, each of the top, left, bottom and right edges adds one pixel: 4 x 38 =
  // 152, with the corners (0,0), (39,0), (0,39) and (39,39) left out.
  for (int i = 1; i <= 38; ++i) points << QPoint(i, 0) << QPoint(0, i) << QPoint(i, 39) << QPoint(39, i);
  return points;
}

class Furniture : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary home, so the help guide is written there, and an opener that
  // only records paths in opened_.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    oldHome_ = qgetenv("QORVANE_HOME");
    qputenv("QORVANE_HOME", home_.path().toLocal8Bit());
    SetShellOpener([this](const QString& path) { opened_ << path; });
  }
  void TearDown() override {
    // Puts back the real opener and the variable's earlier value.
    SetShellOpener({});
    qputenv("QORVANE_HOME", oldHome_);
  }

  QTemporaryDir home_;
  QByteArray oldHome_;
  QStringList opened_;
  // Messages and modal shows made during a test are collected here for the checks.
  FakeDialogs dialogs_;
};
}  // namespace

TEST_F(Furniture, HeaderPictureDarkensDownwardsAndLeavesTwoRows) {
  TForm_Main w;
  w.show();
  QCoreApplication::processEvents();
  auto* pic = w.Ctl<ImageBox>("Image_TopRight");
  ASSERT_NE(pic, nullptr);
  // 3000 px wide, wider than any size these tests give the window.
  EXPECT_EQ(pic->geometry(), QRect(0, 0, 3000, 75));
  EXPECT_EQ(pic->Canvas().size(), QSize(3000, 75));
  // Left edge, middle and right edge must match, so the gradient runs only downwards; red and
  // green fall by one per row, 200 at row 0, 200 - 40 = 160 at row 40 and 128 at row 72.
  for (int x : {0, 1500, 2999}) {
    EXPECT_EQ(pic->Pixel(x, 0), qRgb(200, 250, 255));
    EXPECT_EQ(pic->Pixel(x, 40), qRgb(160, 210, 255));
    EXPECT_EQ(pic->Pixel(x, 72), qRgb(128, 178, 255));
    EXPECT_EQ(pic->Pixel(x, 73), qRgb(255, 255, 255)) << "the last two rows are not painted";
    EXPECT_EQ(pic->Pixel(x, 74), qRgb(255, 255, 255));
  }
  // It lies under every other control of the header.
  EXPECT_EQ(w.Ctl<QWidget>("Group_Top")->children().indexOf(pic), 0);
}

TEST_F(Furniture, RightHandControlsKeepTheirDistanceAndTheWindowItsMinimum) {
  TForm_Main w;
  w.show();
  QCoreApplication::processEvents();
  struct Case {
    QSize asked, outer;
  };
  // Asked outer sizes against the outer sizes the window ends with: each dimension below 800 x 600
  // is raised on its own, so 700 x 900 becomes 800 x 900 and 1200 x 300 becomes 1200 x 600.
  const Case cases[] = {
      {{1000, 700}, {1000, 700}},
      {{1300, 900}, {1300, 900}},
      {{500, 400}, {800, 600}},
      {{700, 900}, {800, 900}},
      {{1200, 300}, {1200, 600}},
  };
  for (const Case& c : cases) {
    // resize sets the inner size while the cases are outer sizes, so the frame's thickness is
    // measured on every pass and taken off.
    const QSize frame = w.frameGeometry().size() - w.size();
    w.resize(c.asked - frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().size(), c.outer) << c.asked.width() << "x" << c.asked.height();
    const int outer = w.frameGeometry().width();
    // The three header controls follow the outer width, staying 72, 65 and 40 px from its right
    // edge, including at the raised sizes.
    EXPECT_EQ(w.Control("Btn_Help")->x(), outer - 72);
    EXPECT_EQ(w.Control("Label_TopRetract")->x(), outer - 65);
    EXPECT_EQ(w.Control("Label_LeftDownRetract")->x(), outer - 40);
  }
}

// The window manager is told the smallest size the window takes, 800 x 600
// with the frame, so a drag of an edge stops there: the header's right-hand
// controls and the page tabs stay in reach. Shrunk below it by the window
// system all the same, the window snaps back; with the header collapsed too.
TEST_F(Furniture, TheWindowManagerKeepsTheWindowAtLeast800By600) {
  TForm_Main w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWindow* window = w.windowHandle();
  ASSERT_NE(window, nullptr);
  // The least outer size the window manager is told, as "width x height".
  auto told = [window] {
    // The window's minimum plus its frame margins is the least outer size the window manager is
    // told.
    const QMargins m = window->frameMargins();
    const QSize outer = window->minimumSize() + QSize(m.left() + m.right(), m.top() + m.bottom());
    return std::to_string(outer.width()) + " x " + std::to_string(outer.height());
  };
  for (bool collapsed : {false, true}) {
    SCOPED_TRACE(collapsed ? "header collapsed" : "header open");
    if (collapsed) {
      // F11 leaves the window maximized and frameless (see the collapse test), so showNormal
      // brings back a normal window before the resize is tried; the handle is fetched again
      // because changing window flags in Qt can recreate the native window.
      PressF11(&w);
      w.showNormal();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      window = w.windowHandle();
    }
    EXPECT_EQ(told(), "800 x 600");
    // Resizing the QWindow below the minimum stands for the window system shrinking it; qWaitFor
    // polls until the widget is back at 800 x 600 or times out.
    window->resize(450, 380);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.frameGeometry().size() == QSize(800, 600); }))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    EXPECT_EQ(w.Control("Btn_Help")->x(), 800 - 72);
  }
}

TEST_F(Furniture, F11TwiceCollapsesAndRestoresTheHeader) {
  TForm_Main w;
  w.show();
  QCoreApplication::processEvents();
  auto* top = w.Ctl<QWidget>("Group_Top");
  auto* label = w.Ctl<QLabel>("Label_TopRetract");
  auto* pic = w.Ctl<ImageBox>("Image_TopRight");
  EXPECT_EQ(label->text(), "_");
  EXPECT_EQ(label->font().pointSize(), 18);
  // At y -20 the label's top part lies above the header, where the header cuts it off; the
  // underscore's ink sits low, and ExpectWholeCaption checks that it lies fully inside.
  EXPECT_EQ(label->y(), -20);
  ExpectWholeCaption(top, label);

  EXPECT_FALSE(PressF11(&w)) << "the key is not marked as handled";
  // Equal minimum and maximum heights pin the collapsed header to 14 px.
  EXPECT_EQ(top->maximumHeight(), 14);
  EXPECT_EQ(top->minimumHeight(), 14);
  EXPECT_EQ(label->text(), "+");
  EXPECT_EQ(label->font().pointSize(), 14);
  ExpectWholeCaption(top, label);
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.isMaximized());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(pic->height(), 14);
  // The picture is cut to 14 rows: row 11 keeps its gradient colour (200 - 11 = 189, 250 - 11 =
  // 239), and row 12 is left white like rows 73 and 74 at full height.
  EXPECT_EQ(pic->Pixel(10, 11), qRgb(189, 239, 255));
  EXPECT_EQ(pic->Pixel(10, 12), qRgb(255, 255, 255));

  EXPECT_FALSE(PressF11(&w));
  EXPECT_EQ(top->maximumHeight(), 75);
  EXPECT_EQ(label->text(), "_");
  EXPECT_EQ(label->font().pointSize(), 18);
  EXPECT_EQ(label->y(), -20);
  ExpectWholeCaption(top, label);
  EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint) << "the border comes back on the restore";
  EXPECT_TRUE(w.isMaximized());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(pic->height(), 75);
  // Back at 75 rows, row 72 again holds the gradient's last colour, (128, 178, 255).
  EXPECT_EQ(pic->Pixel(10, 72), qRgb(128, 178, 255));

  // A click on the label does the same as F11.
  Click(label);
  QCoreApplication::processEvents();
  EXPECT_EQ(top->maximumHeight(), 14);
  // Calling the shortcut routine with F10 checks that keys other than F11 leave the header
  // collapsed.
  w.FormShortCut(Qt::Key_F10);  // any other key does nothing
  EXPECT_EQ(top->maximumHeight(), 14);
}

TEST_F(Furniture, LeftPanelFoldsAndUnfolds) {
  // The window is never shown: folding works on widget sizes alone.
  TForm_Main w;
  auto* panel = w.Ctl<QWidget>("Panel_LeftDown");
  auto* label = w.Ctl<QLabel>("Label_LeftDownRetract");
  EXPECT_EQ(label->text(), "<<");
  Click(label);
  // Folded, equal minimum and maximum widths pin the panel to 5 px; unfolded, its maximum goes
  // back to 140.
  EXPECT_EQ(panel->maximumWidth(), 5);
  EXPECT_EQ(panel->minimumWidth(), 5);
  EXPECT_EQ(label->text(), ">>");
  Click(label);
  EXPECT_EQ(panel->maximumWidth(), 140);
  EXPECT_EQ(label->text(), "<<");
}

TEST_F(Furniture, TablePicturesTakeTheirHighlightedAndNormalLooks) {
  TForm_Main w;
  const struct {
    const char* name;
    // Each icon function gives the highlighted table for true and the normal one for false.
    const IconTable& (*table)(bool);
  } pictures[] = {
      {"Image_SyncClock", SyncClockIcon},
      {"Image_DataLog", DataLogIcon},
      {"Image_Firmware", FirmwareIcon},
  };
  for (const auto& p : pictures) {
    auto* pic = w.Ctl<ImageBox>(p.name);
    ASSERT_NE(pic, nullptr) << p.name;
    EXPECT_EQ(pic->size(), QSize(47, 48));
    // Over 100 of the 47 x 48 = 2256 pixels must differ between the two looks, so the zero counts
    // below really tell them apart.
    ASSERT_GT(PixelsOffTable(pic, p.table(true)), 100) << p.name << ": the two looks must differ";
    EXPECT_EQ(PixelsOffTable(pic, p.table(false)), 0) << p.name << " starts in its normal look";
    // Enter and Leave each switch the whole picture, leaving no pixel off the chosen table.
    Enter(pic);
    EXPECT_EQ(PixelsOffTable(pic, p.table(true)), 0) << p.name;
    Leave(pic);
    EXPECT_EQ(PixelsOffTable(pic, p.table(false)), 0) << p.name;
  }
}

TEST_F(Furniture, TableLooksStayWithinTheTable) {
  TForm_Main w;
  auto* pic = w.Ctl<ImageBox>("Image_DataLog");
  // The canvas is made larger than the icon and filled magenta, so any pixel the hover paints
  // outside the table area would show.
  pic->resize(60, 60);
  QImage big(60, 60, QImage::Format_RGB32);
  big.fill(qRgb(255, 0, 255));
  pic->SetCanvas(big);
  // The hover handler is called directly rather than through an event.
  w.Image_DataLogMouseEnter();
  // (46, 47) is the table's last pixel, entry 46 * kIconRows + 47; from column 47 or row 48 on,
  // the magenta must stay.
  EXPECT_EQ(pic->Pixel(46, 47), TableColor(DataLogIcon(true)[46 * kIconRows + 47]));
  for (QPoint outside : {QPoint(47, 0), QPoint(0, 48), QPoint(59, 59)})
    EXPECT_EQ(pic->Pixel(outside.x(), outside.y()), qRgb(255, 0, 255));
}

TEST_F(Furniture, FramedPicturesGetAndLoseTheirFrame) {
  TForm_Main w;
  for (const char* name : {"Image_OpenGridSet", "Image_SaveGridSet"}) {
    auto* pic = w.Ctl<ImageBox>(name);
    ASSERT_NE(pic, nullptr) << name;
    EXPECT_EQ(pic->size(), QSize(40, 40));
    const QRgb corner = qRgb(255, 255, 0), topLeft = qRgb(10, 20, 30);
    // The corners and two frame pixels are set to known colours beforehand: hover and leave must
    // overwrite frame pixels of any colour and never touch a corner.
    pic->SetPixel(0, 0, topLeft);
    for (QPoint c : {QPoint(39, 0), QPoint(0, 39), QPoint(39, 39)}) pic->SetPixel(c.x(), c.y(), corner);
    pic->SetPixel(5, 0, qRgb(0, 255, 0));  // frame pixels of any colour before
    pic->SetPixel(39, 7, qRgb(0, 0, 255));

    Enter(pic);
    for (QPoint p : FramePixels()) {
      // On hover the top and left edges turn 0xC8 grey and the bottom and right edges 0x80, while
      // the corners keep their colours.
      const bool light = p.y() == 0 || p.x() == 0;
      EXPECT_EQ(pic->Pixel(p.x(), p.y()), light ? qRgb(0xC8, 0xC8, 0xC8) : qRgb(0x80, 0x80, 0x80))
          << name << " " << p.x() << "," << p.y();
    }
    EXPECT_EQ(pic->Pixel(0, 0), topLeft);
    EXPECT_EQ(pic->Pixel(39, 39), corner);

    Leave(pic);
    // On leave every frame pixel takes the top-left corner's colour, here (10, 20, 30).
    for (QPoint p : FramePixels()) EXPECT_EQ(pic->Pixel(p.x(), p.y()), topLeft) << name << " " << p.x() << "," << p.y();
    for (QPoint c : {QPoint(39, 0), QPoint(0, 39), QPoint(39, 39)}) EXPECT_EQ(pic->Pixel(c.x(), c.y()), corner);
  }
}

TEST_F(Furniture, HelpWritesAMissingGuideAndOpensIt) {
  // The expected content is read from the same resource the form writes out, and it must be a PDF.
  QFile resource(":/FILE_CMD/SRC1");
  TForm_Main w;  // makes the guide resource known
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray guide = resource.readAll();
  ASSERT_TRUE(guide.startsWith("%PDF-"));
  const QString path = home_.filePath("QOR_Guide.pdf");

  w.Ctl<QPushButton>("Btn_Help")->click();
  // With no file there yet, the click writes the guide to QOR_Guide.pdf in the home folder and
  // asks for that path to be opened once.
  EXPECT_EQ(opened_, QStringList{path});
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), guide);
  written.close();

  // A file already there is opened as it is, whatever it holds.
  ASSERT_TRUE(written.open(QIODevice::WriteOnly));
  written.write("not the guide");
  written.close();
  // Calling the click handler directly does the same as a click on the button.
  w.Btn_HelpClick();
  EXPECT_EQ(opened_, (QStringList{path, path}));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "not the guide");
  // Neither run showed a message.
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

// A guide that cannot be written is said with the file and the reason, and
// nothing is opened: a folder or a FIFO in its place (left as it is, the
// FIFO never opened for writing), a link that leads nowhere (nothing made
// where it points), or a disk that cannot take it (a size limit here, as a
// full disk). Nothing half-written is left behind.
TEST_F(Furniture, HelpThatCannotWriteTheGuideSaysSoAndOpensNothing) {
  const QString path = home_.filePath("QOR_Guide.pdf");
  const QByteArray native = QFile::encodeName(path);
  struct Case {
    const char* what;
    mode_t type;  // what is at the name, 0 for nothing
    rlim_t limit;
    int error;    // the reason's errno, 0 for "not a regular file (a ...)"
  };
  const Case cases[] = {
      {"folder", S_IFDIR, RLIM_INFINITY, 0},
      {"FIFO", S_IFIFO, RLIM_INFINITY, 0},
      {"link that leads nowhere", S_IFLNK, RLIM_INFINITY, 0},
      {"size limit", 0, 4096, EFBIG},
  };
  QTemporaryDir elsewhere;
  // The dangling link points into a second temporary folder, so the test can check afterwards that
  // nothing was created there.
  const QString nowhere = elsewhere.filePath("QOR_Guide.pdf");
  TForm_Main w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.messages.clear();
    if (c.type == S_IFDIR) ASSERT_EQ(::mkdir(native.constData(), 0755), 0);
    if (c.type == S_IFIFO) ASSERT_EQ(::mkfifo(native.constData(), 0644), 0);
    if (c.type == S_IFLNK) ASSERT_TRUE(QFile::link(nowhere, path));
    // SIGXFSZ is ignored while the limit is lowered, so a write past the limit fails with EFBIG
    // instead of ending the process; both the limit and the handler are restored straight after
    // the click.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The soft limit may not exceed the hard limit, hence the min: 4096 bytes for the size-limit
    // case, while RLIM_INFINITY in the other cases leaves the hard limit in force.
    small.rlim_cur = std::min(c.limit, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(w.Ctl<QPushButton>("Btn_Help"), Qt::LeftButton);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(opened_.isEmpty());
    // The expected reason: the errno's strerror text, the link's target for the dangling link, or
    // else NotRegularReason for the type found at the name.
    const QString reason = c.error              ? QString::fromLocal8Bit(std::strerror(c.error))
                           : c.type == S_IFLNK ? "a link that leads nowhere (to " + nowhere + ")"
                                               : NotRegularReason(c.type);
    EXPECT_EQ(dialogs_.messages, QStringList{"Cannot create file \"" + path + "\": " + reason});
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    struct stat st {};
    if (c.type) {
      ASSERT_EQ(::lstat(native.constData(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    // The home folder must hold exactly what the case put there, or nothing at all after the
    // size-limit case; hidden and system entries are listed too, so a leftover partial file would
    // show.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
              c.type ? QStringList{"QOR_Guide.pdf"} : QStringList{});
    ::rmdir(native.constData());
    ::unlink(native.constData());
  }
}

TEST_F(Furniture, HeaderControlsAreDeclaredOnce) {
  TForm_Main w;
  // Only object names with these prefixes are counted, and each must occur exactly once.
  const QRegularExpression named("^(Group|Panel|Label|Edit|Combo|Radio|Check|Btn|Image|Grid|List|Tab|Scroll)_");
  QHash<QString, int> seen;
  for (QWidget* c : w.findChildren<QWidget*>())
    if (named.match(c->objectName()).hasMatch()) ++seen[c->objectName()];
  for (auto it = seen.cbegin(); it != seen.cend(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  // seen.value gives 0 for a name never found, so a missing header control fails as well as a
  // duplicated one.
  for (const char* name : {"Image_TopRight", "Btn_Help", "Label_TopRetract", "Label_LeftDownRetract",
                           "Image_Country_USA", "Image_Country_Genman", "Image_Country_French",
                           "Label_SelectLanguage", "Grid_MultiLang"})
    EXPECT_EQ(seen.value(name), 1) << name;
  EXPECT_EQ(w.Ctl<QLabel>("Label_SelectLanguage")->text(), "English");
  EXPECT_EQ(w.Control("Image_Country_USA")->toolTip(), "English");
  EXPECT_EQ(w.Control("Image_Country_Genman")->toolTip(), "German");
  EXPECT_EQ(w.Control("Image_Country_French")->toolTip(), "French");
}

TEST(BusyWindow, PicturesCycleAndASecondShowContinues) {
  TForm_Main owner;
  owner.setGeometry(100, 100, 1000, 700);
  owner.show();
  TForm_wait wait(&owner);
  EXPECT_EQ(wait.size(), QSize(300, 306));
  EXPECT_TRUE(wait.Timer_Wait()->isActive()) << "ticks from creation, shown or not";
  EXPECT_EQ(wait.Timer_Wait()->interval(), 1000);
  // The test drives the ticks itself: on a slow machine the real timer could
  // fire during processEvents and move the cycle on.
  wait.Timer_Wait()->stop();
  // The index of the one visible picture among Image_Wait1 to Image_Wait3, or -1 when none or more
  // than one is visible.
  const auto shown = [&wait] {
    int k = -1, count = 0;
    for (int i = 0; i < 3; ++i)
      if (!wait.findChild<QLabel*>(QString("Image_Wait%1").arg(i + 1))->isHidden()) k = i, ++count;
    return count == 1 ? k : -1;
  };
  // A tick before the first show already counts: it shows picture 0.
  wait.Timer_WaitTimer();
  EXPECT_EQ(shown(), 0);
  wait.show();
  QCoreApplication::processEvents();
  // Shown, the busy window is centred on its owner's frame.
  EXPECT_EQ(wait.frameGeometry().center(), owner.frameGeometry().center());
  wait.Timer_WaitTimer();
  EXPECT_EQ(shown(), 1);
  // Closing and showing again keeps the counter: after pictures 0 and 1 come 2 and then 0 again,
  // four ticks in all, as Tick reports.
  wait.close();
  wait.show();
  wait.Timer_WaitTimer();
  EXPECT_EQ(shown(), 2) << "the cycle continues where it stopped";
  wait.Timer_WaitTimer();
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(wait.Tick(), 4);
}

// The busy window is drawn opaque in the window's face colour, around and
// between its pictures: a transparent face needs a compositor and shows black
// without one. Its pixels as shown on the screen are checked.
TEST(BusyWindow, IsDrawnOpaqueInTheWindowsFaceColour) {
  TForm_Main owner;
  owner.setGeometry(100, 100, 1000, 700);
  owner.show();
  TForm_wait wait(&owner);
  wait.Timer_Wait()->stop();
  wait.Timer_WaitTimer();
  wait.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
  EXPECT_FALSE(wait.testAttribute(Qt::WA_TranslucentBackground));
  // Grabbing from the screen gives what is actually displayed, with or without a compositor,
  // rather than what the widget renders for itself.
  const QImage shown = wait.screen()->grabWindow(wait.winId()).toImage();
  ASSERT_EQ(shown.size(), QSize(300, 306));
  const QColor face = wait.palette().color(QPalette::Window);
  // If the face colour were black, a window drawn black for want of a compositor would still pass
  // the checks below.
  ASSERT_NE(face, QColor(Qt::black));
  const auto argb = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
  // The corners, the margin left of the pictures and the middle of the ring.
  for (const QPoint p : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 305), QPoint(299, 305), QPoint(10, 153),
                         QPoint(150, 153)})
    EXPECT_EQ(argb(shown.pixelColor(p)), argb(face)) << p.x() << "," << p.y();
  // The pictures are drawn on that face.
  int picture = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) picture += shown.pixelColor(x, y) == QColor(0, 0, 255);
  EXPECT_GT(picture, 100);
}

TEST(ResultWindow, AsDesignedAndShownThroughTheDialogHost) {
  TForm_Message m;
  EXPECT_EQ(m.size(), QSize(536, 216));
  EXPECT_EQ(m.Label1->text(), "FIRMWARE UPGRADE");
  EXPECT_EQ(m.Label2->text(), "COMPLETED");
  EXPECT_EQ(m.Label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(m.Label1->width(), 480);
  EXPECT_EQ(m.Label_Fail->text(), "");
  EXPECT_EQ(m.BitBtn1->text(), "Close");
  EXPECT_EQ(m.BitBtn1->geometry(), QRect(213, 180, 116, 35));
  EXPECT_TRUE(m.Image_Pass->hasScaledContents());

  FakeDialogs dialogs;
  m.Label2->setText("FAIL");
  SetLabelColor(m.Label2, qRgb(255, 0, 0));
  // The fake dialog host records the modal show under the object name Form_Message, and the call
  // returns Rejected.
  EXPECT_EQ(m.ShowModal(), QDialog::Rejected);
  EXPECT_EQ(dialogs.modals, QStringList{"Form_Message"});
  // The colour set before the show is still there after it.
  EXPECT_EQ(m.Label2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST(ResultWindow, CloseButtonAndEscapeEndTheModalShow) {
  TForm_Message m;
  for (bool escape : {false, true}) {
    // A zero-delay single shot runs inside ShowModal's event loop, once the dialog is up, and
    // either sends Escape or clicks Close.
    QTimer::singleShot(0, &m, [&m, escape] {
      if (escape) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&m, &e);
      } else {
        m.BitBtn1->click();
      }
    });
    QTimer guard;  // a window that does not close must not hang the run
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, &m, [&] {
      timedOut = true;
      // done(42) ends the loop with a result other than Rejected, so a window that does not close
      // fails the result check as well as timedOut.
      m.done(42);
    });
    guard.start(5000);
    EXPECT_EQ(m.ShowModal(), QDialog::Rejected) << (escape ? "Escape" : "Close");
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(m.isVisible());
  }
}
