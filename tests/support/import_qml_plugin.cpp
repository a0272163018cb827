// Linked into the test executables whose tests load QML: the static plugin of the Miravo module.
#include <QtPlugin>

Q_IMPORT_PLUGIN(MiravoPlugin)
