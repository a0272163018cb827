#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "shared/core/work_scope.h"

class ProviderContainer;

// The "发送" of a template or work card: downloads the audio (through the progress dialog) as a
// copy named `fileName`, then opens the device-send page with it. A failure is said once: a failed
// or cancelled transfer in the progress dialog's words, any other failure as
// "下载音频失败，请检查网络后重试". The download's outcome is `owner`'s (the card or page that
// pressed): once it has ended, nothing is said or opened.
QCoro::Task<> sendAudioToDevice(ProviderContainer &container, QString url, QString fileName, WorkScopePtr owner);
