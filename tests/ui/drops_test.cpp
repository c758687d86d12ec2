// Files dragged onto the window, delivered as Qt's drag and drop events to the controls: pictures
// fill the cover slot of the row they land on (the Front slot on the preview), a session opens
// wherever it lands. The same start-up path opens a session named on the command line.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "toolkit_qt.h"
#include "ui_fixture.h"

namespace {

using namespace uitest;

const fs::path kConformance = fs::path(KESTRUM_SOURCE_DIR) / "tests/image/conformance";

class Drops : public UiTest {
 public:
  // Drags `files` over the control and drops them at `where` in it (its centre by default), then
  // lets the main loop handle what the window queued.
  void dropOn(int control, const std::vector<fs::path>& files, QPoint where = QPoint(-1, -1)) {
    QWidget* widget = tkqt::controlWidget(control);
    ASSERT_NE(widget, nullptr) << control;
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    data.setUrls(urls);
    const QPoint at = where.x() < 0 ? widget->rect().center() : where;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    ASSERT_TRUE(drop.isAccepted());
    for (int pass = 0; pass < 8 && tkPendingEventCount() > 0; ++pass) ASSERT_TRUE(MainLoopPass());
  }
};

struct RowCase {
  int slot;
  int control;  // the label, field or button of the slot's row
  int field;    // the row's text field
};

TEST_F(Drops, PictureDroppedOnARowFillsThatSlot) {
  menu(kMenuCoverArt);
  const RowCase cases[] = {
      {kSlotFront, kFrontLabel, kFrontField}, {kSlotBack, kBackField, kBackField},
      {kSlotLeft, kLeftButton, kLeftField},   {kSlotRight, kRightLabel, kRightField},
      {kSlotTop, kTopField, kTopField},       {kSlotBottom, kBottomButton, kBottomField},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.control);
    const fs::path picture = kConformance / "webp_lossy_alpha.webp";
    ClearCoverSlots();
    dropOn(c.control, {picture});
    EXPECT_EQ(App.Covers[c.slot].Path, picture.string());
    EXPECT_EQ(tkText(c.field), picture.string());
    ASSERT_NE(App.Covers[c.slot].Texture, 0);
    expectSlotShows(c.slot, App.Covers[c.slot].Texture);
    for (int other = 0; other < kCoverSlotCount; ++other) {
      if (other != c.slot) {
        EXPECT_TRUE(App.Covers[other].Path.empty()) << other;
      }
    }
  }
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Drops, PictureDroppedOnThePreviewFillsTheFrontSlot) {
  const fs::path picture = kConformance / "tiff_rgba16_planes.tif";
  // The view itself, and the frame's caption above it.
  for (int control : {kViewContainer, kPreviewFrame}) {
    SCOPED_TRACE(control);
    ClearCoverSlots();
    dropOn(control, {picture}, control == kPreviewFrame ? QPoint(20, 4) : QPoint(-1, -1));
    EXPECT_EQ(App.Covers[kSlotFront].Path, picture.string());
    EXPECT_EQ(tkText(kFrontField), picture.string());
    ASSERT_NE(App.Covers[kSlotFront].Texture, 0);
    expectSlotShows(kSlotFront, App.Covers[kSlotFront].Texture);
  }
}

TEST_F(Drops, SessionDroppedAnywhereOpensIt) {
  const fs::path picture = kConformance / "avif_alpha.avif";
  SetCoverImage(kSlotBack, picture.string());
  App.Background = 1;
  const fs::path session = tmp / "dropped.ksm";
  ASSERT_TRUE(WriteSessionRecord(session.string()));
  NewSession();
  ASSERT_TRUE(App.Covers[kSlotBack].Path.empty());
  // Over a box style button, with a picture beside it: the session wins.
  dropOn(kFirstStyleButton + 4, {kConformance / "webp_lossy.webp", session});
  EXPECT_EQ(App.SessionPath, session.string());
  EXPECT_EQ(tkWindowTitle(), std::string(kWindowTitle) + " - dropped.ksm");
  EXPECT_EQ(App.Covers[kSlotBack].Path, picture.string());
  EXPECT_EQ(App.Background, 1);
  EXPECT_TRUE(App.Covers[kSlotFront].Path.empty());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(Drops, FileThatIsNoPictureChangesNothingAndSaysWhy) {
  menu(kMenuCoverArt);
  const fs::path notes = tmp / "notes.txt";
  std::ofstream(notes) << "not a picture";
  dropOn(kFrontField, {notes});
  EXPECT_TRUE(App.Covers[kSlotFront].Path.empty());
  EXPECT_EQ(tkText(kFrontField), "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Oops!");
  EXPECT_NE(messages[0].text.find(notes.string()), std::string::npos) << messages[0].text;
}

TEST_F(Drops, PictureDroppedAwayFromTheSlotsIsIgnored) {
  dropOn(kRenderButton, {kConformance / "webp_lossy.webp"});
  for (const CoverArt& cover : App.Covers) EXPECT_TRUE(cover.Path.empty());
  EXPECT_TRUE(messages.empty());
}

// `kestrum FILE.ksm`: the session opens at start-up, found from the working directory when the
// path is relative.
TEST_F(Drops, SessionNamedOnTheCommandLineOpensAtStartUp) {
  App.Background = 1;
  const fs::path session = tmp / "given.ksm";
  ASSERT_TRUE(WriteSessionRecord(session.string()));
  NewSession();
  const std::string cwd = kestrum::sys::currentDirectory();
  ASSERT_TRUE(kestrum::sys::setCurrentDirectory(tmp.string()));
  OpenStartUpSession("given.ksm");
  ASSERT_TRUE(kestrum::sys::setCurrentDirectory(cwd));
  EXPECT_EQ(fs::path(App.SessionPath), session);
  EXPECT_EQ(tkWindowTitle(), std::string(kWindowTitle) + " - given.ksm");
  EXPECT_EQ(App.Background, 1);
  EXPECT_TRUE(messages.empty());

  OpenStartUpSession((tmp / "missing.ksm").string());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Oops!");
  EXPECT_EQ(fs::path(App.SessionPath), session);
}

}  // namespace
