#pragma once

#include <QCoro/QCoroTask>

class ProviderContainer;
struct Work;

// 下载 / 下载MP3: saves a work's MP3 through the share dialog (download, then the save dialog).
// The one place the works pages and the work player go through. False when the work has no
// audio or the file was not saved.
QCoro::Task<bool> saveWorkAudio(ProviderContainer &container, Work work);
