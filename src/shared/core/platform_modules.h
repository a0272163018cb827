#pragma once

#include <QString>
#include <QtGlobal>

class AudioOutput;
struct AudioOutputConfig;
class BleCentral;
class Clock;
class MediaPlayerBackend;

// The sound output and player (QtMultimedia, with the sound server's client libraries) and the
// Bluetooth central (QtBluetooth) live in modules beside the executable, loaded at their first use:
// linked into the executable, their libraries were loaded before `main` on every start. The
// modules' classes derive from the executable's, so the executable exports its symbols. Where
// modules are not built (MIRAVO_PLATFORM_MODULES off), the same functions are linked in.
#define MIRAVO_MODULE_EXPORT Q_DECL_EXPORT

// Each returns a new object the caller owns; none from the sound module when there is no output
// device.
extern "C" {
AudioOutput *miravoOpenAudioDevice(const AudioOutputConfig &config);
MediaPlayerBackend *miravoMakeMediaPlayerBackend();
BleCentral *miravoMakeBleCentral(Clock &clock);
}

#ifdef MIRAVO_PLATFORM_MODULES
// `function` of the module `module` (a base name: "miravo_sound"), loading the module at the first
// call; none when it cannot be loaded (logged once), with the reason in `*error` when given.
QFunctionPointer platformModuleFunction(const char *module, const char *function, QString *error = nullptr);
#define MIRAVO_PLATFORM_FUNCTION(module, function, error)                                                             \
    reinterpret_cast<decltype(&function)>(platformModuleFunction(#module, #function, error))
#else
#define MIRAVO_PLATFORM_FUNCTION(module, function, error) (&function)
#endif
