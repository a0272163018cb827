#pragma once

#include <QHashFunctions>
#include <QString>

// The kind of a storage; the value is its position.
enum class StorageType { sdCard = 0, usb = 1, flash = 2, lineIn = 3 };

// "SD Card", "USB", "Flash", "LineIn"
QString storageTypeLabel(StorageType type);

// One storage of the loudspeaker. Identified by its bit in the online mask and its handle, which
// every later command on the storage carries.
struct StorageDevice {
    int index = 0;
    StorageType type = StorageType::usb;
    QString name;
    quint32 handle = 0;
    bool online = true;

    // The storage of bit `index` (0..7) of the online mask.
    static StorageDevice forBit(int index, quint32 handle);

    // "StorageDevice(SD0, type=SD Card, handle=1, online=true)"
    QString toString() const;

    friend bool operator==(const StorageDevice &a, const StorageDevice &b)
    {
        return a.index == b.index && a.handle == b.handle;
    }
};

inline size_t qHash(const StorageDevice &device, size_t seed = 0) noexcept
{
    return qHash(uint(device.index) ^ device.handle, seed);
}
