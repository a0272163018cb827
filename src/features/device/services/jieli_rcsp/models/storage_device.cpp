/*
 * Maps each bit of the loudspeaker's online-storage mask to a storage kind and name, and gives the
 * labels and log text of storages.
 */
#include "features/device/services/jieli_rcsp/models/storage_device.h"

#include <array>

namespace {
struct StorageSlot {
    StorageType type;
    const char *name;
};

// Indexed by bit position. Several bits share a kind: bits 1, 2 and 7 are all sdCard, and bits 3,
// 5 and 6 are flash.
constexpr std::array<StorageSlot, 8> storageTable{{
    {StorageType::usb, "USB"},
    {StorageType::sdCard, "SD0"},
    {StorageType::sdCard, "SD1"},
    {StorageType::flash, "Flash"},
    {StorageType::lineIn, "LineIn"},
    {StorageType::flash, "Flash2"},
    {StorageType::flash, "Flash3"},
    {StorageType::sdCard, "Reserved"},
}};
} // namespace

QString storageTypeLabel(StorageType type)
{
    switch (type) {
    case StorageType::sdCard: return QStringLiteral("SD Card");
    case StorageType::usb: return QStringLiteral("USB");
    case StorageType::flash: return QStringLiteral("Flash");
    case StorageType::lineIn: return QStringLiteral("LineIn");
    }
    // Reached only for a value outside the four enumerators, and then yields an empty string.
    return {};
}

StorageDevice StorageDevice::forBit(int index, quint32 handle)
{
    // Masking with 7 keeps only the low three bits, so the index is always in range and at()
    // cannot throw. For example, 9 maps to slot 1 (SD0) and -1 to slot 7.
    const StorageSlot &slot = storageTable.at(size_t(index & 7));
    // The stored index is also masked, so equality and hashing see 0..7. A storage made here is
    // always marked online.
    return StorageDevice{index & 7, slot.type, QString::fromLatin1(slot.name), handle, true};
}

QString StorageDevice::toString() const
{
    return QStringLiteral("StorageDevice(%1, type=%2, handle=%3, online=%4)")
        .arg(name, storageTypeLabel(type), QString::number(handle),
             online ? QStringLiteral("true") : QStringLiteral("false"));
}
