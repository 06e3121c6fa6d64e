#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// CRC-32 of IEEE 802.3 (the one zlib and Ethernet use); 0 for no bytes.
quint32 crc32(QByteArrayView bytes);
