#include "shared/widgets/dialog_host_state.h"

#include "shared/core/provider_container.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/services/press_bursts.h"

DialogHostState::DialogHostState(QObject *parent)
    : QAbstractListModel(parent)
{
}

DialogHostState::~DialogHostState()
{
    // Open dialogs stay open for the next host; closed ones are done.
    for (const QPointer<DialogRequest> &request : std::as_const(m_requests)) {
        if (request)
            request->setHosted(false);
    }
}

void DialogHostState::componentComplete()
{
    if (ProviderContainer *container = ProviderContainer::of(this))
        attach(container->handle(dialogServiceProvider));
}

void DialogHostState::attach(std::shared_ptr<DialogService> service)
{
    m_service = std::move(service);
    auto *qml = dynamic_cast<QmlDialogService *>(m_service.get());
    if (!qml)
        return;
    connect(qml, &QmlDialogService::requestOpened, this, &DialogHostState::adopt);
    // Dialogs opened before the window was built (the terms dialog of the first start).
    const QList<DialogRequest *> open = qml->openRequests();
    for (DialogRequest *request : open)
        adopt(request);
}

void DialogHostState::adopt(DialogRequest *request)
{
    request->setHosted(true);
    // The clicks that opened it (or were aimed at what it now covers) answer nothing in it.
    PressBursts::holdCurrentBurst([open = QPointer<DialogRequest>(request)] { return open && open->isOpen(); });
    // Nor do the clicks after one that closed it (取消, its close icon, a popup's ✕): the layer
    // fades out without taking them, and they were not aimed at the page beneath.
    connect(request, &DialogRequest::finished, this, [] { PressBursts::holdRestOfClosingBurst(); });
    beginInsertRows({}, int(m_requests.size()), int(m_requests.size()));
    m_requests.append(request);
    endInsertRows();
}

void DialogHostState::release(DialogRequest *request)
{
    const qsizetype row = m_requests.indexOf(request);
    if (row < 0)
        return;
    beginRemoveRows({}, int(row), int(row));
    m_requests.removeAt(row);
    endRemoveRows();
    if (request)
        request->release();
}

int DialogHostState::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_requests.size());
}

QVariant DialogHostState::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_requests.size() || role != RequestRole)
        return {};
    return QVariant::fromValue(static_cast<QObject *>(m_requests.at(index.row()).data()));
}

QHash<int, QByteArray> DialogHostState::roleNames() const
{
    return {{RequestRole, "request"}};
}
