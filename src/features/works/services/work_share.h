#pragma once

#include "shared/features/share/shareable_dubbing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

class ProviderContainer;
struct Work;

// A work for the share and download actions: its audio link, its text preview and a file name
// made of its name and `now`.
ShareableDubbing shareableWork(const Work &work, const QDateTime &now);

// 下载 / 下载MP3: saves a work's MP3 through the share dialog (download, then the save dialog).
// The one place the works pages and the work player go through. False when the work has no
// audio or the file was not saved.
QCoro::Task<bool> saveWorkAudio(ProviderContainer &container, Work work);
