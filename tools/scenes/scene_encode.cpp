// The scene generator's JPEG step, done with the same codec the program reads the scenes
// with, so that the paper colour at the edges decodes exactly.
//
//   scene_encode probe RRGGBB     prints the colour to paint the paper with, and the error
//                                 left in the decoded edge (0 or 1 unit)
//   scene_encode encode in.png out.jpg

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int quality = 94;

QImage roundTrip(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    buffer.seek(0);
    return QImageReader(&buffer, "jpeg").read();
}

// Baseline JPEG stores colours as 8-bit YCbCr, which cannot hold every RGB colour: many
// paper colours come back a unit off in one channel whatever is painted. Among the colours
// within four units a channel, find the one whose flat area decodes nearest to paper (exact
// when the codec allows it) and print it with the error left.
int probe(QRgb paper)
{
    int bestError = 256;
    QRgb best = paper;
    for (int dr = -4; dr <= 4; ++dr) {
        for (int dg = -4; dg <= 4; ++dg) {
            for (int db = -4; db <= 4; ++db) {
                const QRgb base = qRgb(qBound(0, qRed(paper) + dr, 255), qBound(0, qGreen(paper) + dg, 255),
                    qBound(0, qBlue(paper) + db, 255));
                QImage flat(32, 32, QImage::Format_RGB32);
                flat.fill(base);
                const QRgb back = roundTrip(flat).pixel(16, 16);
                const int error
                    = std::max({ std::abs(qRed(back) - qRed(paper)), std::abs(qGreen(back) - qGreen(paper)),
                          std::abs(qBlue(back) - qBlue(paper)) })
                        * 64
                    + std::abs(dr) + std::abs(dg) + std::abs(db);
                if (error < bestError) {
                    bestError = error;
                    best = base;
                }
            }
        }
    }
    std::printf("%06X %d\n", best & 0xFFFFFF, bestError / 64);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("probe"))
        return probe(args[2].toUInt(nullptr, 16));
    if (args.size() == 4 && args[1] == QLatin1String("encode")) {
        QImageWriter writer(args[3], "jpeg");
        writer.setQuality(quality);
        writer.setOptimizedWrite(true);
        return writer.write(QImage(args[2]).convertToFormat(QImage::Format_RGB32)) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: scene_encode probe RRGGBB | encode in.png out.jpg\n");
    return 2;
}
