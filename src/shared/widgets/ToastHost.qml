import QtQuick

// Placeholder until the toast host lands.
Item {
}
