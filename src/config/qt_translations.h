#pragma once

class QCoreApplication;

// Qt's own Chinese texts, so the stock dialogs and controls (the file dialog where the platform
// has none, standard buttons, file lists) speak the app's language whatever the system's locale:
// Qt's catalogues qt_zh_CN (Qt Base, Multimedia) and qtdeclarative_zh_CN from the system's
// translations folder (Debian: qt6-translations-l10n), and the two labels of Qt Quick's own file
// dialog that Qt 6.4's catalogue lacks; and the Chinese locale as the default, for the dates and
// sizes Qt formats itself. Installed once per application; false when Qt's catalogue is missing
// (the stock texts then stay English).
bool installQtTranslations(QCoreApplication &app);
