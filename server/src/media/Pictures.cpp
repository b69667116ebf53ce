#include "media/Pictures.h"

#include "http/ApiError.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>

namespace pictures {

namespace {

QString g_publicOrigin;

// Where the image's own structure says it ends, or -1 when the data runs out before that (a
// truncated file) or does not follow the structure. A file that goes on after its end carries
// something else (a polyglot: an archive, a page or a script riding along).
qsizetype pngEnd(QByteArrayView b)
{
    qsizetype at = 8; // signature
    while (at + 12 <= b.size()) {
        const quint32 length = qFromBigEndian<quint32>(b.data() + at);
        if (length > 0x7fffffff)
            return -1;
        const qsizetype next = at + 12 + qsizetype(length); // length, type, data, CRC
        if (next > b.size())
            return -1;
        if (b.sliced(at + 4, 4) == "IEND")
            return next;
        at = next;
    }
    return -1;
}

qsizetype gifEnd(QByteArrayView b)
{
    const auto byte = [&](qsizetype i) { return quint8(b.at(i)); };
    const auto colourTableBytes = [](quint8 flags) {
        return (flags & 0x80) ? qsizetype(3) << ((flags & 7) + 1) : 0;
    };
    if (b.size() < 13)
        return -1;
    qsizetype at = 13 + colourTableBytes(byte(10));
    // Data sub-blocks: a length byte and that many bytes, up to a zero length.
    const auto skipSubBlocks = [&] {
        while (at < b.size()) {
            const quint8 length = byte(at++);
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    while (at < b.size()) {
        const quint8 kind = byte(at++);
        if (kind == 0x3b) // trailer
            return at;
        if (kind == 0x21) { // extension: label, sub-blocks
            ++at;
        } else if (kind == 0x2c) { // image: descriptor, local colour table, code size
            if (at + 9 > b.size())
                return -1;
            at += 9 + colourTableBytes(byte(at + 8)) + 1;
        } else {
            return -1;
        }
        if (!skipSubBlocks())
            return -1;
    }
    return -1;
}

qsizetype jpegEnd(QByteArrayView b)
{
    const auto byte = [&](qsizetype i) { return quint8(b.at(i)); };
    qsizetype at = 2; // start of image
    for (;;) {
        if (at >= b.size() || byte(at) != 0xff)
            return -1;
        while (at < b.size() && byte(at) == 0xff) // fill bytes
            ++at;
        if (at >= b.size())
            return -1;
        const quint8 marker = byte(at++);
        if (marker == 0xd9) // end of image
            return at;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) // markers without a segment
            continue;
        if (marker == 0x00 || marker == 0xd8 || at + 2 > b.size())
            return -1;
        const quint16 length = qFromBigEndian<quint16>(b.data() + at);
        if (length < 2)
            return -1;
        at += length;
        if (at > b.size())
            return -1;
        if (marker != 0xda)
            continue;
        // A scan's coded data runs to the next marker; 0xff 0x00 is a coded 0xff byte and the
        // restart markers belong to the scan.
        for (;; ++at) {
            if (at + 1 >= b.size())
                return -1;
            if (byte(at) != 0xff)
                continue;
            const quint8 next = byte(at + 1);
            if (next != 0x00 && next != 0xff && !(next >= 0xd0 && next <= 0xd7))
                break;
        }
    }
}

qsizetype webpEnd(QByteArrayView b)
{
    if (b.size() < 12)
        return -1;
    const qsizetype end = 8 + qsizetype(qFromLittleEndian<quint32>(b.data() + 4));
    return end <= b.size() ? end : -1;
}

// The format the bytes say they are, from their signature.
QString sniff(QByteArrayView b)
{
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (b.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpeg");
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (b.size() >= 12 && b.startsWith("RIFF") && b.sliced(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return {};
}

qsizetype imageEnd(QByteArrayView b, const QString &format)
{
    if (format == QLatin1String("png"))
        return pngEnd(b);
    if (format == QLatin1String("jpeg"))
        return jpegEnd(b);
    if (format == QLatin1String("gif"))
        return gifEnd(b);
    return webpEnd(b);
}

} // namespace

bool isDataUrl(const QString &text)
{
    return text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

Picture fromDataUrl(const QString &text, const QString &label)
{
    const ApiError wrongType = ApiError::badRequest(
        QStringLiteral("A imagem de %1 deve ser PNG, JPG, WebP ou GIF.").arg(label));
    const ApiError damaged = ApiError::badRequest(
        QStringLiteral("A imagem de %1 está danificada ou incompleta.").arg(label));
    const ApiError tooLarge =
        ApiError::tooLarge(QStringLiteral("A imagem de %1 deve ter no máximo 1,5 MB.").arg(label));

    if (text.size() > kMaxDataUrl)
        throw tooLarge;
    static const QRegularExpression header(
        QStringLiteral("^data:image/(png|jpeg|gif|webp);base64,"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = header.match(text);
    if (!match.hasMatch())
        throw wrongType;
    const QString format = match.captured(1).toLower();
    const QByteArray base64 = QStringView(text).sliced(match.capturedEnd()).toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || base64.size() % 4 != 0 || decoded.decoded.isEmpty())
        throw damaged;
    const QByteArray &bytes = decoded.decoded;
    if (bytes.size() > kMaxBytes)
        throw tooLarge;
    if (sniff(bytes) != format)
        throw wrongType;
    if (imageEnd(bytes, format) != bytes.size())
        throw damaged;

    // A last bound on what any decoder may allocate (MiB), whatever a header claimed: the
    // largest accepted picture decodes to 64 MiB, or 128 MiB with 16 bits per channel.
    QImageReader::setAllocationLimit(128);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format.toLatin1());
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw damaged;
    // A GIF's frames are drawn on a screen of its own size, which the reader does not report.
    if (format == QLatin1String("gif"))
        size = size.expandedTo(QSize(qFromLittleEndian<quint16>(bytes.constData() + 6),
                                     qFromLittleEndian<quint16>(bytes.constData() + 8)));
    if (size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        throw ApiError::badRequest(
            QStringLiteral("A imagem de %1 tem pixels demais: no máximo 4096 × 4096 (16 "
                           "megapixels) e 8192 pixels de cada lado.")
                .arg(label));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw damaged;
    return Picture{bytes, format == QLatin1String("jpeg") ? QStringLiteral("jpg") : format};
}

QByteArray contentType(QStringView extension)
{
    if (extension == QLatin1String("png"))
        return "image/png";
    if (extension == QLatin1String("jpg"))
        return "image/jpeg";
    if (extension == QLatin1String("gif"))
        return "image/gif";
    if (extension == QLatin1String("webp"))
        return "image/webp";
    return {};
}

QString fileName(const Picture &picture)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(picture.bytes, QCryptographicHash::Sha256).toHex()) +
           QLatin1Char('.') + picture.extension;
}

bool isFileName(QStringView name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}\\.(png|jpg|gif|webp)")));
    return pattern.match(name).hasMatch();
}

void setPublicOrigin(const QString &origin)
{
    g_publicOrigin = origin;
}

QString publicOrigin()
{
    return g_publicOrigin;
}

QString publicAddress(const QString &stored)
{
    if (stored.startsWith(QLatin1String(kMediaPath)))
        return g_publicOrigin + stored;
    return stored;
}

QString storedAddress(const QString &address)
{
    const QString ours = g_publicOrigin + QLatin1String(kMediaPath);
    if (!g_publicOrigin.isEmpty() && address.startsWith(ours) &&
        isFileName(QStringView(address).sliced(ours.size())))
        return address.sliced(g_publicOrigin.size());
    return address;
}

} // namespace pictures
