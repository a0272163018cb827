#pragma once

#include <functional>
#include <memory>

class KeyValueStore;
class QGuiApplication;
class QIcon;
class QObject;
class ProviderContainer;
class QQmlApplicationEngine;
struct DeviceInfo;

// What an entry adds to the common start (a developer build's options).
struct EntryHooks {
    // After the root container is made, before anything is read from it: may override providers.
    // A non-zero answer ends the application with that code before any window shows.
    std::function<int(ProviderContainer &)> prepare;
    // After the root view is up.
    std::function<void(QQmlApplicationEngine &, ProviderContainer &)> mounted;
};

// The common start of every entry: the preferences, the empty shared DeviceInfo and the root
// provider container with their two overrides, then the QML engine with the root view.
int mainCommon(int argc, char **argv, const EntryHooks &hooks = {});

// Application-wide settings of QGuiApplication (names, desktop file name, version, font) before
// any window. The icon follows with the first frame (mountRoot).
void configureApplication();

// The application-wide input rules, once per application: Return presses the focused button, a
// burst of clicks acts once (what its first click opened, or the button it clicked, takes none of
// the rest), a key held down acts once.
void installInputFilters(QGuiApplication &app);

// The application's icon in every size the platforms ask for.
QIcon applicationIcon();

// The root container with the entry's two overrides.
std::unique_ptr<ProviderContainer> createRootContainer(std::shared_ptr<KeyValueStore> store,
                                                       std::shared_ptr<DeviceInfo> deviceInfo);

// Starts the boot sequence, loads the root view into the engine, installs the sign-in failure
// reactions, places the window where it was last (preferences) and shows it, and after the
// first frame gives the application its icon and warms up the shell; false when the view could
// not be created.
bool mountRoot(QQmlApplicationEngine &engine, ProviderContainer &container);

// Saves the window's place, then takes the keyboard focus from every item of the engine's
// windows. Call it before the engine
// goes: Qt 6.4 moves the focus of an item that leaves a window it is tearing down, and that
// reaches parts of the window that are already gone.
void unmountRoot(QQmlApplicationEngine &engine);

// After the event loop has ended: cancels an upload of the shared loudspeaker connection and
// disconnects it, waiting at most DeviceConnection::exitLimit of the container's clock. Nothing
// when no connection exists. While it waits it calls `handleEvents` (by default: wait for the
// next event and handle it).
void closeDeviceLinkBeforeExit(ProviderContainer &container, const std::function<void()> &handleEvents = {});

// The application-wide reactions to a lost sign-in (sign out, open the login) and to an account
// that needs a phone (open the phone binding), for as long as `owner` (the engine showing the
// screens) lives.
void installSignInReactions(QObject &owner, ProviderContainer &container);
