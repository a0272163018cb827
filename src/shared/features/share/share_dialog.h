#pragma once

#include "shared/features/share/shareable_dubbing.h"

#include <QCoro/QCoroTask>

class ProviderContainer;

// What pages call to share: on the desktop, sharing a dubbing is saving its audio file.
class ShareDialog {
public:
    static QCoro::Task<bool> show(ProviderContainer &container, ShareableDubbing dubbing);
    // Opens a customer-service link in the system's handler; false when the link is empty, not a
    // web address or could not be opened.
    static QCoro::Task<bool> openCustomerServiceChat(ProviderContainer &container, QString link);
};
