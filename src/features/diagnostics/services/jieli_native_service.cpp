/*
 * Turns the vendor plugin's method calls into typed results and relays its event stream. Every
 * request goes through call, which awaits the plugin's invoke and turns a ChannelError into a
 * BluetoothException whose message starts with the operation's prefix. callIgnoring drops the
 * answer, and callForMap insists on a map before a record is read from it. Plugin events are
 * parsed into JieliNativeEvent and emitted as eventReceived, or as streamError with the parse
 * fault. A listener count, raised and lowered only by NativeEventSubscription, starts the plugin
 * listening on its first increment and cancels on its last decrement; events are dropped while it
 * is zero.
 */
#include "features/diagnostics/services/jieli_native_service.h"

#include "features/diagnostics/services/native_values.h"

namespace {

// The bridge carries 64-bit ints: a cluster or index is sent whole.
QVariantMap fileAddress(qint64 cluster, qint64 devIndex)
{
    // getFileSize and deleteFile both send this same two-key map.
    return {{QStringLiteral("cluster"), qlonglong(cluster)}, {QStringLiteral("devIndex"), qlonglong(devIndex)}};
}

// The message is the operation's prefix followed by the fault text, so every failure names the
// request it came from.
template<typename T>
NativeResult<T> nativeFail(const QString &prefix, const QString &what)
{
    return NativeResult<T>::err(BluetoothException{prefix + what});
}

} // namespace

// A null service makes the subscription inert. QPointer lets the destructor see that the service
// is already gone.
NativeEventSubscription::NativeEventSubscription(JieliNativeService *service) : m_service(service)
{
    if (m_service)
        m_service->addListener();
}

// If the service was destroyed first, the QPointer is null and nothing is removed.
NativeEventSubscription::~NativeEventSubscription()
{
    if (m_service)
        m_service->removeListener();
}

// The service is the receiver, so the connection ends when the service is destroyed.
JieliNativeService::JieliNativeService(std::shared_ptr<VendorPlugin> plugin, QObject *parent)
    : QObject(parent), m_plugin(std::move(plugin))
{
    QObject::connect(m_plugin.get(), &VendorPlugin::eventArrived, this, &JieliNativeService::onPluginEvent);
}

// A single cancel balances the single listen this service made on the plugin, however many
// subscriptions are still open. Those subscriptions later find their QPointer null and do nothing.
JieliNativeService::~JieliNativeService()
{
    if (m_listeners > 0)
        m_plugin->cancel();
}

// Post-increment: only the move from 0 to 1 calls listen, and later subscribers only add to the
// count.
void JieliNativeService::addListener()
{
    if (m_listeners++ == 0)
        m_plugin->listen();
}

// The zero guard keeps an extra removal from driving the count negative or sending a cancel with
// no matching listen.
void JieliNativeService::removeListener()
{
    if (m_listeners > 0 && --m_listeners == 0)
        m_plugin->cancel();
}

// Events are discarded before parsing while no subscription is open.
void JieliNativeService::onPluginEvent(const QVariant &value)
{
    if (m_listeners == 0)
        return;
    QString fault;
    const std::optional<JieliNativeEvent> event = JieliNativeEvent::fromValue(value, &fault);
    // A malformed event yields only streamError, carrying the fault from fromValue, and never
    // eventReceived.
    if (!event) {
        Q_EMIT streamError(fault);
        return;
    }
    Q_EMIT eventReceived(*event);
}

// Parameters are taken by value, so they live in the coroutine frame across the suspension. The
// local shared_ptr keeps the plugin alive even if the service is destroyed while the call is
// pending.
QCoro::Task<NativeResult<QVariant>> JieliNativeService::call(QString method, std::optional<QVariantMap> args, QString prefix)
{
    const std::shared_ptr<VendorPlugin> plugin = m_plugin;
    QCoro::Task<Result<QVariant, ChannelError>> calling = plugin->invoke(method, args);
    const Result<QVariant, ChannelError> answer = co_await calling;
    // The error text is the prefix plus ChannelError::toString. For example, on the unavailable
    // plugin it is the prefix followed by "ChannelError(unavailable, …, null)".
    if (!answer.isOk())
        co_return nativeFail<QVariant>(prefix, answer.error().toString());
    co_return NativeResult<QVariant>::ok(answer.value());
}

// The error from call already carries the prefix and passes through unchanged. Any answer value,
// null included, is discarded on success.
QCoro::Task<NativeResult<Unit>> JieliNativeService::callIgnoring(QString method, std::optional<QVariantMap> args,
                                                                 QString prefix)
{
    QCoro::Task<NativeResult<QVariant>> calling = call(method, std::move(args), prefix);
    const NativeResult<QVariant> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<Unit>::err(answer.error());
    co_return NativeResult<Unit>::ok(Unit{});
}

// Sends no arguments. Any non-map answer, null included, fails with the prefix and the answer's
// text.
QCoro::Task<NativeResult<QVariantMap>> JieliNativeService::callForMap(QString method, QString prefix)
{
    QCoro::Task<NativeResult<QVariant>> calling = call(method, std::nullopt, prefix);
    const NativeResult<QVariant> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<QVariantMap>::err(answer.error());
    if (!nativeIsMap(answer.value()))
        co_return nativeFail<QVariantMap>(prefix, QStringLiteral("应答不是映射: ") + nativeValueText(answer.value()));
    co_return NativeResult<QVariantMap>::ok(answer.value().toMap());
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::scan()
{
    // The timeout 10000 is sent as a plain int.
    return callIgnoring(QStringLiteral("scan"), QVariantMap{{QStringLiteral("timeout"), int(10000)}},
                        QStringLiteral("扫描失败: "));
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::stopScan()
{
    return callIgnoring(QStringLiteral("stopScan"), std::nullopt, QStringLiteral("停止扫描失败: "));
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::connect(QString deviceId)
{
    return callIgnoring(QStringLiteral("connect"), QVariantMap{{QStringLiteral("deviceId"), deviceId}},
                        QStringLiteral("连接失败: "));
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::disconnect()
{
    return callIgnoring(QStringLiteral("disconnect"), std::nullopt, QStringLiteral("断开失败: "));
}

// A null answer counts as success with false rather than a failure. Any other non-bool answer
// fails with its text.
QCoro::Task<NativeResult<bool>> JieliNativeService::enableBluetooth()
{
    const QString prefix = QStringLiteral("开启蓝牙失败: ");
    QCoro::Task<NativeResult<QVariant>> calling = call(QStringLiteral("enableBluetooth"), std::nullopt, prefix);
    const NativeResult<QVariant> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<bool>::err(answer.error());
    if (nativeIsNull(answer.value()))
        co_return NativeResult<bool>::ok(false);
    if (!nativeIsBool(answer.value()))
        co_return nativeFail<bool>(prefix, QStringLiteral("应答不是布尔值: ") + nativeValueText(answer.value()));
    co_return NativeResult<bool>::ok(answer.value().toBool());
}

QCoro::Task<bool> JieliNativeService::isBluetoothEnabled()
{
    // The prefix is empty because the error is thrown away. A failure, a non-bool answer or false
    // all give false.
    QCoro::Task<NativeResult<QVariant>> calling = call(QStringLiteral("isBluetoothEnabled"), std::nullopt, QString());
    const NativeResult<QVariant> answer = co_await calling;
    co_return answer.isOk() && nativeIsBool(answer.value()) && answer.value().toBool();
}

QCoro::Task<NativeResult<QVariantMap>> JieliNativeService::getCurrentMode()
{
    // The map is passed on as it came; no record is read from it.
    return callForMap(QStringLiteral("getCurrentMode"), QStringLiteral("获取当前模式失败: "));
}

QCoro::Task<NativeResult<DeviceUUID>> JieliNativeService::getDeviceUUID()
{
    const QString prefix = QStringLiteral("获取设备UUID失败: ");
    // callForMap has already guaranteed a map, so only DeviceUUID::read can still fail, and its
    // fault follows the prefix.
    QCoro::Task<NativeResult<QVariantMap>> calling = callForMap(QStringLiteral("getDeviceUUID"), prefix);
    const NativeResult<QVariantMap> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<DeviceUUID>::err(answer.error());
    QString fault;
    const std::optional<DeviceUUID> uuid = DeviceUUID::read(answer.value(), &fault);
    if (!uuid)
        co_return nativeFail<DeviceUUID>(prefix, fault);
    co_return NativeResult<DeviceUUID>::ok(*uuid);
}

QCoro::Task<NativeResult<StorageSpace>> JieliNativeService::getFreeSpace()
{
    const QString prefix = QStringLiteral("获取剩余空间失败: ");
    QCoro::Task<NativeResult<QVariantMap>> calling = callForMap(QStringLiteral("getFreeSpace"), prefix);
    const NativeResult<QVariantMap> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<StorageSpace>::err(answer.error());
    QString fault;
    // getTotalSpace differs only in the method name and in the key prefix passed to
    // StorageSpace::read.
    const std::optional<StorageSpace> space = StorageSpace::read(answer.value(), QStringLiteral("freeSpace"), &fault);
    if (!space)
        co_return nativeFail<StorageSpace>(prefix, fault);
    co_return NativeResult<StorageSpace>::ok(*space);
}

QCoro::Task<NativeResult<StorageSpace>> JieliNativeService::getTotalSpace()
{
    const QString prefix = QStringLiteral("获取总容量失败: ");
    QCoro::Task<NativeResult<QVariantMap>> calling = callForMap(QStringLiteral("getTotalSpace"), prefix);
    const NativeResult<QVariantMap> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<StorageSpace>::err(answer.error());
    QString fault;
    const std::optional<StorageSpace> space = StorageSpace::read(answer.value(), QStringLiteral("totalSpace"), &fault);
    if (!space)
        co_return nativeFail<StorageSpace>(prefix, fault);
    co_return NativeResult<StorageSpace>::ok(*space);
}

QCoro::Task<NativeResult<QList<NativeFileInfo>>> JieliNativeService::listFiles(bool forceRefresh)
{
    const QString prefix = QStringLiteral("列举文件失败: ");
    QCoro::Task<NativeResult<QVariant>> calling =
        call(QStringLiteral("listFiles"), QVariantMap{{QStringLiteral("forceRefresh"), forceRefresh}}, prefix);
    const NativeResult<QVariant> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<QList<NativeFileInfo>>::err(answer.error());
    QList<NativeFileInfo> files;
    // A null answer means no files: an empty list and no failure.
    if (nativeIsNull(answer.value()))
        co_return NativeResult<QList<NativeFileInfo>>::ok(files);
    if (!nativeIsList(answer.value()))
        co_return nativeFail<QList<NativeFileInfo>>(prefix, QStringLiteral("应答不是列表: ") + nativeValueText(answer.value()));
    for (const QVariant &item : answer.value().toList()) {
        // The fault is preset to the "entry is not a map" text so that a non-map item reports
        // itself. For a map item, NativeFileInfo::read supplies its own fault.
        QString fault = QStringLiteral("条目不是映射: ") + nativeValueText(item);
        const std::optional<NativeFileInfo> file =
            nativeIsMap(item) ? NativeFileInfo::read(item.toMap(), &fault) : std::nullopt;
        // One bad entry fails the whole request; no partial list is returned.
        if (!file)
            co_return nativeFail<QList<NativeFileInfo>>(prefix, fault);
        files << *file;
    }
    co_return NativeResult<QList<NativeFileInfo>>::ok(files);
}

QCoro::Task<NativeResult<FileSizeInfo>> JieliNativeService::getFileSize(qint64 cluster, qint64 devIndex)
{
    const QString prefix = QStringLiteral("获取文件大小失败: ");
    // This uses call rather than callForMap because arguments are needed, so the map check is done
    // below.
    QCoro::Task<NativeResult<QVariant>> calling =
        call(QStringLiteral("getFileSize"),
             fileAddress(cluster, devIndex), prefix);
    const NativeResult<QVariant> answer = co_await calling;
    if (!answer.isOk())
        co_return NativeResult<FileSizeInfo>::err(answer.error());
    if (!nativeIsMap(answer.value()))
        co_return nativeFail<FileSizeInfo>(prefix, QStringLiteral("应答不是映射: ") + nativeValueText(answer.value()));
    QString fault;
    const std::optional<FileSizeInfo> size = FileSizeInfo::read(answer.value().toMap(), &fault);
    if (!size)
        co_return nativeFail<FileSizeInfo>(prefix, fault);
    co_return NativeResult<FileSizeInfo>::ok(*size);
}

// Only entries with isFile are asked about, so the progress total counts files alone. For three
// files, onProgress sees (1,3), (2,3) and (3,3), each before its request. Results are keyed by
// cluster, so a later file with the same cluster replaces an earlier one. Failed sizes are simply
// absent from the map.
QCoro::Task<QMap<qint64, FileSizeInfo>> JieliNativeService::getFileSizes(QList<NativeFileInfo> files,
                                                                        std::function<void(int, int)> onProgress)
{
    QList<NativeFileInfo> wanted;
    for (const NativeFileInfo &f : files) {
        if (f.isFile)
            wanted << f;
    }
    QMap<qint64, FileSizeInfo> sizes;
    const int n = int(wanted.size());
    QPointer<JieliNativeService> self(this);
    for (int i = 0; i < n; ++i) {
        if (onProgress)
            onProgress(i + 1, n);
        // The check runs after the callback and after each await. If the service has been
        // destroyed, the loop stops and the sizes gathered so far are returned.
        if (!self)
            break;
        QCoro::Task<NativeResult<FileSizeInfo>> asking = getFileSize(wanted.at(i).cluster, wanted.at(i).devIndex);
        const NativeResult<FileSizeInfo> size = co_await asking;
        if (size.isOk())
            sizes.insert(wanted.at(i).cluster, size.value());
    }
    co_return sizes;
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::deleteFile(qint64 cluster, qint64 devIndex)
{
    // The file is addressed by the same cluster and devIndex as in getFileSize.
    return callIgnoring(QStringLiteral("deleteFile"),
                        fileAddress(cluster, devIndex),
                        QStringLiteral("删除文件失败: "));
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::formatStorage()
{
    return callIgnoring(QStringLiteral("formatStorage"), std::nullopt, QStringLiteral("格式化失败: "));
}

QCoro::Task<NativeResult<Unit>> JieliNativeService::uploadFile(QString localPath, QString remoteName)
{
    return callIgnoring(QStringLiteral("uploadFile"),
                        QVariantMap{{QStringLiteral("localPath"), localPath}, {QStringLiteral("remoteName"), remoteName}},
                        QStringLiteral("上传文件失败: "));
}

// The service is built around whatever plugin vendorPluginProvider hands out.
const Provider<JieliNativeService> jieliNativeServiceProvider{
    "jieliNativeServiceProvider",
    [](ProviderContainer &c) { return std::make_shared<JieliNativeService>(c.handle(vendorPluginProvider)); }};
