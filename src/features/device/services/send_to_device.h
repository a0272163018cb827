#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ProviderContainer;

// The "发送" of a template or work card: downloads the audio (through the progress dialog) as a
// copy named `fileName`, then opens the device-send page with it. A failure is said once: a failed
// or cancelled transfer in the progress dialog's words, any other failure as
// "下载音频失败，请检查网络后重试". `wanted` is asked once the download has ended: false (the card or
// page went meanwhile) leaves it there.
QCoro::Task<> sendAudioToDevice(ProviderContainer &container, QString url, QString fileName,
                                std::function<bool()> wanted);
