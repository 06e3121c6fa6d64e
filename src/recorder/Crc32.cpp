#include "recorder/Crc32.h"

#include <zlib.h>

quint32 crc32(QByteArrayView bytes)
{
    // zlib's is the same polynomial, reflected, with the same start and final inversion, and
    // several times faster than a byte table.
    return quint32(
        ::crc32_z(0UL, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}
