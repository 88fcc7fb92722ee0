#pragma once
// Text files written on other systems (skins, list files): UTF-8 when the bytes are valid
// UTF-8, else Windows-1252.
#include <QByteArray>
#include <QString>

namespace turnova {

QString decodeLegacyText(const QByteArray& bytes);

}  // namespace turnova
