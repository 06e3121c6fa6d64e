#include "recorder/Crc32.h"

#include <array>

namespace {

using Table = std::array<quint32, 256>;

Table makeTable()
{
    Table table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

} // namespace

quint32 crc32(QByteArrayView bytes)
{
    static const Table table = makeTable();
    quint32 crc = 0xFFFFFFFFu;
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    const auto *end = p + bytes.size();
    for (; p != end; ++p)
        crc = table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
