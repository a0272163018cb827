import QtQuick

// Placeholder until the dialog host lands.
Item {
}
