#pragma once

#include "main_common.h"
#include "shared/core/result.h"

#include <QString>
#include <QStringList>

#include <memory>

class QObject;
class Router;

// The developer options of a developer build (MIRAVO_DEV_TOOLS). None is on by default:
//   --simulated-loudspeaker         simulated loudspeakers instead of the host's Bluetooth
//   --simulated-key-file <path>     their key file (default DevKeyFile::defaultPath())
//   --simulated-payment             a WeChat Pay that accepts every payment 2 s later
//   --open <location>               pushed once the shell shows
//   --send <file>                   opens the send page with that local file
struct DevOptions {
    bool simulatedLoudspeaker = false;
    bool simulatedPayment = false;
    QString keyFile;
    QString openLocation;
    QString sendFile;
};

namespace DevTools {
// Reads the developer options; other arguments are left alone. An option without its value is
// an error.
Result<DevOptions, QString> parseOptions(const QStringList &arguments);
// Opens `--open` and `--send` once the shell shows (a tab is current: the splash and the sign-in
// come first), then stops watching. Ends with `context`.
void navigateWhenShellShows(const DevOptions &options, const std::shared_ptr<Router> &router, QObject *context);
// The hooks of the developer entry: the simulation (prepare) and the navigation (mounted).
EntryHooks entryHooks();
} // namespace DevTools
