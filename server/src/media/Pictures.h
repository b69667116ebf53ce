#pragma once

#include <QByteArray>
#include <QString>

// Avatars and banners as the profile editor sends them: data URLs of PNG, JPEG, GIF or WebP
// files of up to 1,500,000 bytes. Once checked they are stored as files (MediaStore) and user
// records carry their address instead of the picture itself.
namespace pictures {

inline constexpr qsizetype kMaxBytes = 1'500'000;
// The longest data URL that can hold kMaxBytes: the longest prefix and the Base64 text.
inline constexpr qsizetype kMaxDataUrl =
    qsizetype(sizeof("data:image/webp;base64,") - 1) + (kMaxBytes + 2) / 3 * 4;
// A small file may declare huge dimensions (an image bomb): the header is read first and a
// picture larger than this is refused before anything is decoded.
inline constexpr int kMaxSide = 8192;
inline constexpr qint64 kMaxPixels = 4096 * 4096;

// A picture that passed every check.
struct Picture
{
    QByteArray bytes;
    QString extension; // "png", "jpg", "gif" or "webp"
};

bool isDataUrl(const QString &text);

// Decodes a data URL and checks that it holds exactly one whole image of the declared type,
// nothing before or after it, that its first frame decodes within the size limits. Throws
// ApiError (400, 413 for too many bytes) with a text naming the picture (`label`: "avatar",
// "capa").
Picture fromDataUrl(const QString &text, const QString &label);

// "image/png" for "png" and so on; empty for anything else.
QByteArray contentType(QStringView extension);

// A stored picture is named by its content: the SHA-256 of its bytes in lower-case hex and its
// extension. Nothing else is ever a picture's name.
QString fileName(const Picture &picture);
bool isFileName(QStringView name);
inline constexpr char kMediaPath[] = "/media/";

// Stored pictures are kept in records as a path ("/media/<name>") and handed out as an
// absolute address under the server's public origin ("https://host[:port]"), set once at
// start. Kept as a path, a record stays right when the origin changes.
void setPublicOrigin(const QString &origin);
QString publicOrigin();
// The address a record hands out for a stored value.
QString publicAddress(const QString &stored);
// The value to store for an address a client sent back: one of this server's own media
// addresses becomes its path again; any other address stays as it is.
QString storedAddress(const QString &address);

} // namespace pictures
