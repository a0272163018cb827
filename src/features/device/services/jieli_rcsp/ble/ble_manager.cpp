#include "features/device/services/jieli_rcsp/ble/ble_manager.h"

BleScanStreamPtr BleScanStream::create()
{
    // deleteLater: a listener may drop its handle from inside one of the stream's own signals.
    return BleScanStreamPtr(new BleScanStream, [](BleScanStream *stream) { stream->deleteLater(); });
}

void BleScanStream::add(const BleDevice &device)
{
    if (!m_closed)
        Q_EMIT deviceFound(device);
}

void BleScanStream::addError(const QString &message)
{
    if (!m_closed)
        Q_EMIT failed(message);
}

void BleScanStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT finished();
}
