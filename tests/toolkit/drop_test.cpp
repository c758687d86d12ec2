// Files dragged onto the main window become Drop events naming the control under the pointer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "toolkit/toolkit.h"
#include "toolkit_qt.h"

namespace {

class Drops : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tkOpenWindow("Drops", 400, 300)) << tkLastError();
    ASSERT_TRUE(tkLabel(10, 20, 20, 100, 20, "Front"));
    ASSERT_TRUE(tkTextField(11, 130, 20, 200, 20, ""));
    ASSERT_TRUE(tkContainer(12, 20, 80, 150, 150));
    tkCloseContainer();
    tkPollEvent();
    tkClearEvents();
  }
  void TearDown() override { tkShutdown(); }

  // Drags `data` over `widget` and drops it at its centre, as the window system delivers it.
  // Returns whether the window took the drag.
  static bool dragAndDrop(QWidget* widget, const QMimeData& data, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted() &&
           drop.dropAction() == Qt::CopyAction;
  }

  static std::vector<TkEvent> drops() {
    std::vector<TkEvent> events;
    for (TkEvent e = tkPollEvent(); e.kind != TkEventKind::None; e = tkPollEvent())
      if (e.kind == TkEventKind::Drop) events.push_back(e);
    return events;
  }
};

QPoint centre(const QWidget* widget) {
  return widget->rect().center();
}

TEST_F(Drops, FilesDroppedOnAControlNameItAndTheFiles) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/cover one.webp"), QUrl::fromLocalFile("/tmp/b.tif")});
  struct Case {
    int id;
    QWidget* widget;
  };
  const Case cases[] = {
      {10, tkqt::controlWidget(10)}, {11, tkqt::controlWidget(11)}, {12, tkqt::controlWidget(12)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(c.widget, nullptr);
    EXPECT_TRUE(dragAndDrop(c.widget, data, centre(c.widget)));
    const auto events = drops();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, c.id);
    EXPECT_EQ(events[0].files, (std::vector<std::string>{"/tmp/cover one.webp", "/tmp/b.tif"}));
  }
  // The text field took the files as a drop, not as text typed into it.
  EXPECT_EQ(tkText(11), "");
}

// The window itself, away from every control: a drop with no control.
TEST_F(Drops, DropAwayFromControlsHasNoId) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/x.ksm")});
  QWidget* client = tkqt::clientWidget();
  ASSERT_TRUE(dragAndDrop(client, data, QPoint(380, 280)));
  const auto events = drops();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, kTkNoId);
  EXPECT_EQ(events[0].files, std::vector<std::string>{"/tmp/x.ksm"});
}

// Drags of text or web addresses are not files: the window does not take them.
TEST_F(Drops, DragsWithoutLocalFilesAreLeftAlone) {
  QMimeData text;
  text.setText("hello");
  QMimeData web;
  web.setUrls({QUrl("https://example.invalid/a.png")});
  QWidget* label = tkqt::controlWidget(10);
  for (const QMimeData* data : {&text, &web}) {
    QDropEvent drop(QPointF(centre(label)), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &drop);
    EXPECT_TRUE(drops().empty());
  }
}

}  // namespace
