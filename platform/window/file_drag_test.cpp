/*
 * Checks the URL list built for a drag and the refusal to start one when only a core application
 * exists; no real drag is run.
 */
#include "platform/window/file_drag.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <memory>

namespace tnv::platform {
namespace {

TEST(FileDrag, OffersEachFileAsOnePercentEncodedUrl) {
  const std::unique_ptr<QMimeData> data(makeFileDragData({"/music/ü ñ.mp3", "", "/music/a#b%c.flac"}));
  const QList<QUrl> urls = data->urls();
  // Three paths go in and the empty one is dropped.
  ASSERT_EQ(urls.size(), 2);
  EXPECT_EQ(urls[0].toEncoded().toStdString(), "file:///music/%C3%BC%20%C3%B1.mp3");
  // An unescaped # would begin a URL fragment and a bare % an escape, so both must be encoded for
  // the file name to survive.
  EXPECT_EQ(urls[1].toEncoded().toStdString(), "file:///music/a%23b%25c.flac");
  EXPECT_EQ(urls[0].toLocalFile().toStdString(), "/music/ü ñ.mp3");
  // The list other programs read: one line a file.
  EXPECT_EQ(data->data("text/uri-list").toStdString(),
            "file:///music/%C3%BC%20%C3%B1.mp3\r\nfile:///music/a%23b%25c.flac\r\n");
}

TEST(FileDrag, NoDragWithoutFilesOrWithoutAWindowSystem) {
  int argc = 1;
  char name[] = "file_drag_test";
  char* argv[] = {name, nullptr};
  // This is not a QGuiApplication, so both calls return before their paths are looked at.
  QCoreApplication application(argc, argv);
  EXPECT_EQ(dragFilesOut({"/music/a.mp3"}), DragOutcome::NotStarted);
  EXPECT_EQ(dragFilesOut({""}), DragOutcome::NotStarted);
}

}  // namespace
}  // namespace tnv::platform
