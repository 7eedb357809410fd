#pragma once

#include <QMap>
#include <QString>

// Normalised Bluetooth address to the name the Bluetooth stack knows the device by.
using NamesByAddress = QMap<QString, QString>;
