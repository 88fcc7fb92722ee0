// The playlist window's button menus: its layout (the skin's playlist tabs or the four fixed
// layouts), adding files and folders, the playlist menu (clear, load, save, shuffle) and copying
// the shown list's files into a folder. User-interface thread only, but for the copy's worker
// thread, which touches files and its own job and queues everything else to this thread.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/system/thread_start.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/skin.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

using namespace menu_category;
namespace fs = std::filesystem;

const QString kFileName = QStringLiteral("FileName");

CSkinTabGroup* playlistTabs() {
  if (!appSkin || appSkin->playlist.getNbTabGroups() < 1) return nullptr;
  return appSkin->playlist.getTabGroup(1).get();
}

bool playlistShown() { return !frmPlaylist::LB1().isHidden(); }

// A record case in the file list with the playlist hidden takes what the playlist would.
bool caseTakesTracks() { return !playlistShown() && frmPlaylist::showsRecordCase(); }

void info(const QString& text) {
  tnv::platform::prompter().message(text.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::Information);
}

std::function<double()>& randomSource() {
  static std::function<double()> source;
  return source;
}

double nextRandom() {
  if (randomSource()) return randomSource()();
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::function<void()>& copyFrame() {
  static std::function<void()> frame;
  return frame;
}

// Fisher-Yates over rows 1..n, the folder's listing swapped in step so the stored order follows.
void shuffleList(CustomListBox& list, const std::shared_ptr<CTagCacheDirectory>& folder) {
  const int n = list.NumberOfItems;
  for (int i = n; i >= 2; --i) {
    const int j = 1 + std::min(i - 1, static_cast<int>(nextRandom() * i));
    if (j == i) continue;
    list.SwapItems(i, j);
    if (folder) folder->SwapItem(i, j);
  }
  list.RedrawListbox(true);
}

// A copy of a list's files into a folder, run on a worker thread from a snapshot of the rows.
// The worker owns the file work only; every change to the list and the closing report are
// queued to the user-interface thread. The job is shared by both threads: its counters are
// written by the worker before each queued step and read by the steps it queued. One progress
// step waits in the queue at a time (stepQueued, cleared by the step as it runs): a worker
// faster than the list's redraws never piles steps up in front of the closing report.
struct CopyJob {
  std::atomic<int> done{0};
  std::atomic<bool> stepQueued{false};
  QStringList files;
  QString target;
  CustomListBox* list = nullptr;
  int copied = 0;
  QStringList skipped;
  QString failure;
};

std::shared_ptr<CopyJob>& runningCopy() {
  static std::shared_ptr<CopyJob> job;
  return job;
}

void onGuiThread(std::function<void()> step) {
  if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
    QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
  else
    step();
}

void copyStepShown(CustomListBox& list, int done, int total, const QString& name) {
  list.Working = true;
  list.Working_Prcnt = static_cast<float>(done * 100 / std::max(1, total));
  list.Working_SimpleTxt = QStringLiteral("Copying...");
  list.Working_Txt = QStringLiteral("Copied ") + name;
  list.RedrawListbox(true);
  if (copyFrame()) copyFrame()();
}

void copyFinished(const std::shared_ptr<CopyJob>& job) {
  job->list->Working = false;
  job->list->RedrawListbox(true);
  runningCopy().reset();
  QString text = QString::number(job->copied) + QStringLiteral(" files copied");
  if (!job->skipped.isEmpty())
    text += QStringLiteral("\r\n%1 skipped (already there or missing): ").arg(job->skipped.size()) + job->skipped.join(QStringLiteral(", "));
  if (!job->failure.isEmpty()) text = job->failure + QStringLiteral("\r\n") + text;
  info(text);
}

// Copies a file into a new one: the target is made with O_EXCL, so an existing file is never
// replaced (EEXIST). The data go through copy_file_range, inside the kernel as cp does, and
// through a read and write loop where the file systems cannot do that.
std::error_code copyIntoNewFile(const fs::path& from, const fs::path& to) {
  const auto fail = [] { return std::error_code(errno, std::generic_category()); };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail();
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const auto e = fail();
    ::close(in);
    return e;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const auto e = fail();
    ::close(in);
    return e;
  }
  std::error_code error;
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (off_t left = st.st_size; left > 0 && !error;) {
    ssize_t n = -1;
    if (kernelCopy) {
      n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
    } else {
      buffer.resize(1 << 20);
      n = ::read(in, buffer.data(), buffer.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          n = -1;
          break;
        }
        done += w;
      }
    }
    if (n < 0) error = fail();
    else if (n == 0) break;  // the file shrank meanwhile
    else left -= n;
  }
  if (::close(out) != 0 && !error) error = fail();
  ::close(in);
  return error;
}

// The worker: never overwrites, and removes a file it could not finish so no half-written copy
// is left behind.
void copyWorker(void* parameter) {
  std::shared_ptr<CopyJob> job(std::move(*static_cast<std::shared_ptr<CopyJob>*>(parameter)));
  delete static_cast<std::shared_ptr<CopyJob>*>(parameter);
  const int total = static_cast<int>(job->files.size());
  for (int i = 0; i < total; ++i) {
    const QString file = job->files[i];
    const fs::path from = file.toStdString();
    const fs::path to = fs::path(job->target.toStdString()) / from.filename();
    std::error_code error;
    if (file.isEmpty() || fs::exists(to, error) || !fs::is_regular_file(from, error)) {
      job->skipped << getFileNameOnly(file);
    } else if (!(error = copyIntoNewFile(from, to))) {
      ++job->copied;
    } else if (error == std::errc::file_exists) {
      job->skipped << getFileNameOnly(file);  // came there meanwhile: never touched
    } else {
      std::error_code ignored;
      fs::remove(to, ignored);
      job->failure = QStringLiteral("Copying %1 failed: %2").arg(getFileNameOnly(file), QString::fromStdString(error.message()));
      break;
    }
    job->done.store(i + 1, std::memory_order_release);
    if (!job->stepQueued.exchange(true, std::memory_order_acq_rel)) {
      onGuiThread([job, total] {
        job->stepQueued.store(false, std::memory_order_release);
        const int done = job->done.load(std::memory_order_acquire);
        copyStepShown(*job->list, done, total, getFileNameOnly(job->files[done - 1]));
      });
    }
  }
  onGuiThread([job] { copyFinished(job); });
}

void copyListFiles() {
  if (runningCopy()) {
    info(QStringLiteral("A copy of the list's files is still running."));
    return;
  }
  QString target = browseForFolder(QStringLiteral("Please select the directory to copy the files in the current playlist to"));
  if (target.isEmpty()) return;
  auto job = std::make_shared<CopyJob>();
  job->list = playlistShown() ? &frmPlaylist::LB1() : &frmPlaylist::LB2();
  // The rows may change while the copy runs: the worker works from this snapshot.
  for (int row = 1; row <= job->list->NumberOfItems; ++row) job->files << job->list->GetItemByColumnName(row, kFileName);
  job->target = target;
  job->list->Working = true;
  job->list->Working_Prcnt = 0;
  job->list->RedrawListbox(true);
  runningCopy() = job;
  if (!QCoreApplication::instance()) {
    copyWorker(new std::shared_ptr<CopyJob>(job));
    return;
  }
  auto* handed = new std::shared_ptr<CopyJob>(job);
  const tnv::platform::ThreadHandle worker = tnv::platform::startPlatformThread(copyWorker, handed, 0, nullptr);
  if (!worker) {
    delete handed;
    job->failure = QStringLiteral("The copy could not be started");
    copyFinished(job);
    return;
  }
  tnv::platform::detachThread(worker);
}

}  // namespace

void setShuffleRandomSource(std::function<double()> source) { randomSource() = std::move(source); }
void setCopyFilesFrame(std::function<void()> frame) { copyFrame() = std::move(frame); }
bool copyFilesRunning() { return runningCopy() != nullptr; }

void SysMenPopup_PLMode(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  if (CSkinTabGroup* tabs = playlistTabs()) {
    for (int t = 1; t <= tabs->getNbTabs(); ++t) frmMenus::AddItem(tabs->getTab(t)->name, kPlMode, QString());
  } else {
    for (const char* caption : {"Playlist Only", "Playlist and Library", "Library Horizontal", "Library Vertical"})
      frmMenus::AddItem(QString::fromLatin1(caption), kPlMode, QString());
  }
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistModeClick(const MenuChoice& c) {
  if (CSkinTabGroup* tabs = playlistTabs()) {
    for (int t = 1; t <= tabs->getNbTabs(); ++t) {
      if (tabs->getTab(t)->name != c.caption) continue;
      tabs->setCurTab(0, t);
      frmPlaylist::hideUnusedControls();
      frmPlaylist::moveControls();
      if (frmPlaylist::folderListVisible()) frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, false);
      return;
    }
  }
  static const std::vector<std::pair<QString, int>> modes{{QStringLiteral("Playlist Only"), 0},
                                                          {QStringLiteral("Playlist and Library"), 1},
                                                          {QStringLiteral("Library Horizontal"), 3},
                                                          {QStringLiteral("Library Vertical"), 2}};
  for (const auto& [caption, mode] : modes) {
    if (caption != c.caption) continue;
    settings.playlistWindowMode = mode;
    frmPlaylist::updateMode();
    return;
  }
}

void SysMenPopup_PL_Add(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Add File"), kPlAdd, QStringLiteral("AddFile"));
  frmMenus::AddItem(QStringLiteral("Add Directory"), kPlAdd, QStringLiteral("AddFolder"));
  frmMenus::AddItem(QStringLiteral("Add Directory (Recursive)"), kPlAdd, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistAddClick(const MenuChoice& c) {
  if (c.extra == u"AddFile") {
    tnv::platform::FileDialogRequest request;
    request.title = "Add File";
    request.filters = {"Supported Sound Files (*.mp3 *.ogg *.wav *.flac)"};
    const std::vector<std::string> chosen = tnv::platform::prompter().openFiles(request);
    if (chosen.empty()) return;
    const int listNo = caseTakesTracks() ? 2 : 1;
    // In the dialog's order; a file that cannot be read is passed over.
    for (const std::string& path : chosen) {
      const QString file = QString::fromStdString(path);
      auto tag = tagCache().getTagByFilename(file);
      if (!tag && fileExists(file)) tag = getTagFromFile(file);
      if (tag) AddMp3ByTag(tag, listNo, true, true, -1);
    }
    (listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2()).RedrawListbox(true);
    return;
  }
  const bool recursive = c.extra != u"AddFolder";
  if (recursive && c.caption != u"Add Directory (Recursive)") return;
  const QString folder = browseForFolder(QStringLiteral("Please select the directory you want to add\r\n") +
                                         (recursive ? QStringLiteral("Subfolders will be added")
                                                    : QStringLiteral("Subfolders will not be added")));
  if (!folder.isEmpty()) frmPlaylist::addDirectory(folder, recursive);
}

void SysMenPopup_PL_Playlist(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Clear Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Load Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Save Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Sort"), kPlSong, QString());
  frmMenus::AddItem(QStringLiteral("Shuffle"), kPlPlaylist, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void SysMenPopup_PL_CopyFiles(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Copy files in playlist to..."), kPlPlaylist, QStringLiteral("COPYFILES"));
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistMenuClick(const MenuChoice& c) {
  CustomListBox& playlist = frmPlaylist::LB1();
  if (c.extra == u"COPYFILES") {
    copyListFiles();
  } else if (c.caption == u"Clear Playlist") {
    if (playlist.Working) return;
    playlist.ClearList();
    tagCache().removeDir(playlistKey(frmPlaylist::CurrentPlaylist), false);
    // The cleared list is the working list again: a playlist file it showed keeps what it holds,
    // rather than getting the tracks added from now on at the exit.
    if (frmPlaylist::CurrentPlaylist != workingPlaylist()) {
      frmPlaylist::CurrentPlaylist = workingPlaylist();
      tagCache().removeDir(playlistKey(frmPlaylist::CurrentPlaylist), false);
    }
    playlist.RedrawListbox(true);
  } else if (c.caption == u"Load Playlist") {
    if (!playlist.Working) frmPlaylist::playlistsOpen(QString(), -1, 0);
  } else if (c.caption == u"Save Playlist") {
    frmPlaylist::SavePlaylist();
  } else if (c.caption == u"Shuffle") {
    if (c.extra == u"lb2" || caseTakesTracks())
      shuffleList(frmPlaylist::LB2(), tagCache().getDirectory(frmPlaylist::CurrentPath));
    else
      shuffleList(playlist, tagCache().getDirectory(playlistKey(frmPlaylist::CurrentPlaylist)));
  }
}

}  // namespace turnova
